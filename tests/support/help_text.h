// Test helper: the help text as the program writes it after an error, and as --help and -h write
// it, with the lines for the long words and the newer letters.
#pragma once

#include <string>

inline const std::string usage_text =
    "Usage: morvek [-acCdfnNvV] [-b maxbits] [file ...]\n\n"
    "-a: (MS-DOS) Conversion mode.  Allows conversion between UNIX (LF line\n"
    "    termination) and MS-DOS text (CR-LF termination).  Useful for text files.\n"
    "-c: Write output on stdout, don't remove original.\n"
    "-C: Generate output compatible with morvek 2.0.\n"
    "-d: Decompress.  If given, decompression is done instead.\n"
    "-f: Forces output file to be generated, even if file already exists and will\n"
    "    be overwritten, or if no space is saved by compressing.\n"
    "-n: No header/magic.  Use to compress/decompress compatibly with old methods.\n"
    "-N: (MS-DOS).  Do not save replaced extension character in header.\n"
    "-v: Write compression statistics\n"
    "-V: Write version and compilation options.\n"
    "-b: Parameter limits the max number of bits/code.\n"
    "\nfile ...:   Files to be compressed.  If none specified, stdin is used.\n"
    "\nOutputs:\n"
    "file.Z: Compressed form of file with same mode, date, and utimes or\n"
    "        stdout (if stdin used as input).  When filenames are given,\n"
    "        replaces with the compressed version (.Z suffix) only if the\n"
    "        file decreases in size.\n";

// --help shows the help text and then lines for the whole-word arguments and the newer letters.
inline const std::string long_help_text = usage_text +
    "\n--: Ends the options; every later argument is a file, even one starting with -.\n"
    "--help: Write this help text on stdout.\n"
    "--version: Write the version text on stdout.\n"
    "-h: Write this help text on stdout, as --help.\n"
    "-k: Keep the input files; the outputs are made beside them.\n"
    "-l: List compressed files: sizes, ratio, bits/code, mode and expanded name.\n"
    "-q: Write no statistics (the default).\n"
    "-r: Walk folders given as files and handle each file in them.\n"
    "-t: Test compressed files: expand them and write nothing.\n"
    "--recover: With -d or -t, go on past damaged data, reporting each stretch lost.\n"
    "--long-names: Whole names: NAME becomes NAME.Z whatever its extension, and back.\n"
    "\nLong forms: --convert (-a), --bits=N or --bits N (-b), --stdout or\n"
    "--to-stdout (-c), --no-reset (-C), --decompress (-d), --force (-f),\n"
    "--keep (-k), --list (-l), --no-header (-n), --no-name-char (-N),\n"
    "--quiet (-q), --recursive (-r), --test (-t), --verbose (-v).\n";

