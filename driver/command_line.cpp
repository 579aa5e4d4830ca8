// Entry and run control: the mode from the program name, the option walk, the help and version
// texts, and the run-wide state with the two ways a run ends abruptly.
#include "driver/command_line.h"

#include "driver/abrupt_end.h"
#include "driver/codec_loop.h"
#include "driver/list_and_test.h"
#include "driver/name_mapping.h"
#include "driver/output_file.h"
#include "driver/run_modes.h"
#include "driver/terminals.h"
#include "driver/walk_tree.h"
#include "driver/written_outputs.h"
#include "lzw/stream/code_stream.h"
#include "lzw/stream/stream_header.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/interrupt.h"
#include "platform/progress.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char usage_text[] =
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

// Only --help and -h show these: the help text after an error stays as scripts know it.
constexpr char long_option_text[] =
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
    "-T N: Work on N threads (0: every core); by default large inputs are expanded\n"
    "      and tested on every core, and compression uses one.\n"
    "\nLong forms: --convert (-a), --bits=N or --bits N (-b), --stdout or\n"
    "--to-stdout (-c), --no-reset (-C), --decompress (-d), --force (-f),\n"
    "--keep (-k), --list (-l), --no-header (-n), --no-name-char (-N),\n"
    "--quiet (-q), --recursive (-r), --test (-t), --threads=N or --threads N\n"
    "(-T), --verbose (-v).\n";

const char identification[] = "$Header: morvek,v 4.0 85/07/30 12:50:00 ozz Release $";

void write_output_text(Run& run, const char* text) {
    stream_write_block(run.output, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// --help and --version: the text on standard output, and the run ends.
[[noreturn]] void answer_long_option(Run& run, ParseResult result) {
    if (result == parse_help) {
        write_output_text(run, usage_text);
        write_output_text(run, long_option_text);
    } else {
        char bits[32];
        std::snprintf(bits, sizeof bits, "BITS = %d\n", static_cast<int>(largest_bits));
        write_output_text(run, identification);
        write_output_text(run, "\nOptions: MSDOS, ");
        write_output_text(run, bits);
    }
    stream_flush(run.output);
    if (run.output.error) output_failure(run);
    std::exit(0);
}

}  // namespace

void print_usage(Run& run) {
    write_error_text(run.console, usage_text);
}

void print_version(Run& run) {
    write_error_format(run.console, "%s\n", identification);
    write_error_text(run.console, "Options: ");
    write_error_text(run.console, "MSDOS, ");
    write_error_format(run.console, "BITS = %d\n", static_cast<int>(largest_bits));
}

int16_t parse_maxbits(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // Unsigned so that the 32-bit accumulation wraps as it always did, without signed overflow.
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

namespace {

// Data handed over to standard output can still fail when the descriptor is closed (a network
// file system, a full disk): only then is the output known to be complete.
void finish_standard_output(Run& run) {
    if (close_standard_output(run.output) != 0) {
        write_perror(run.console, "stdout");
        std::exit(1);
    }
}

}  // namespace

namespace {

enum LetterResult { letter_applied, letter_help, letter_unknown };

// One option letter other than b, which takes a number.
LetterResult apply_letter(Run& run, char letter) {
    RunSettings& settings = run.settings;
    switch (letter) {
    case 'a': settings.convert_lines = true; break;
    case 'c': settings.to_stdout = true; break;
    case 'C': run.stream_params.block_mode = 0; break;
    case 'd': settings.expand = true; break;
    case 'f':
    case 'F':
        settings.keep_larger = true;
        settings.no_prompt = true;
        break;
    case 'h': return letter_help;
    case 'k': settings.keep_input = true; break;
    case 'l': settings.list = true; break;
    case 'n': settings.no_header = true; break;
    case 'N': settings.save_ext_char = false; break;
    case 'q': settings.silent = true; break;
    case 'r': settings.recursive = true; break;
    case 't': settings.test = true; break;
    case 'v': settings.silent = false; break;
    case 'V': print_version(run); break;
    default: return letter_unknown;
    }
    return letter_applied;
}

struct LongOption {
    // In place, not pointed to: a table of pointers would be data the loader writes.
    char word[13];
    char letter;
};

// The long spellings of the letters; --bits, --version and -- are handled apart.
const LongOption long_options[] = {
    {"convert", 'a'},    {"stdout", 'c'},    {"to-stdout", 'c'},    {"no-reset", 'C'},
    {"decompress", 'd'}, {"force", 'f'},     {"help", 'h'},         {"keep", 'k'},
    {"list", 'l'},       {"no-header", 'n'}, {"no-name-char", 'N'}, {"quiet", 'q'},
    {"recursive", 'r'},  {"test", 't'},      {"verbose", 'v'},
};

// The letter a long option word (after its two dashes) stands for, or '\0'. Whole words only.
char long_option_letter(const char* word) {
    for (const LongOption& option : long_options)
        if (std::strcmp(word, option.word) == 0) return option.letter;
    return '\0';
}

// The -T or --threads argument into settings; false, with the message, when it is missing or no
// count.
bool read_thread_setting(Run& run, const char* text) {
    RunSettings& settings = run.settings;
    if (text == nullptr) {
        write_error_text(run.console, "Missing thread count\n");
        return false;
    }
    settings.threads = parse_thread_count(text);
    if (settings.threads >= 0) return true;
    write_error_format(run.console, "Bad thread count: '%s'; ", text);
    return false;
}

}  // namespace

int parse_thread_count(const char* text) {
    int count = 0;
    if (*text == '\0') return -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        count = count * 10 + (*p - '0');
        if (count > 1024) return -1;
    }
    return count;
}

ParseResult parse_command_line(Run& run, int argc, char** argv,
                               std::vector<const char*>& operands) {
    RunSettings& settings = run.settings;
    StreamParams& stream_params = run.stream_params;
    if (argc > 0 && argv[0] != nullptr) {
        char first = upper_case(base_name(argv[0])[0]);
        if (first == 'U') {
            settings.expand = true;
        } else if (first == 'Z') {
            settings.expand = true;
            settings.to_stdout = true;
        }
    }

    bool options_ended = false;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (options_ended || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) return parse_version;
        if (std::strcmp(arg, "--recover") == 0) {
            settings.recover = true;
            continue;
        }
        if (std::strcmp(arg, "--long-names") == 0) {
            settings.long_names = true;
            continue;
        }
        if (arg[1] == '-') {
            // --bits takes its number after "=" or, like -b, the whole next argument.
            if (std::strncmp(arg, "--bits=", 7) == 0) {
                stream_params.maxbits = parse_maxbits(arg + 7);
                continue;
            }
            if (std::strncmp(arg, "--threads=", 10) == 0 || std::strcmp(arg, "--threads") == 0) {
                const char* count = arg[9] == '=' ? arg + 10 : (k + 1 < argc ? argv[++k] : nullptr);
                if (!read_thread_setting(run, count)) return parse_failed;
                continue;
            }
            if (std::strcmp(arg, "--bits") == 0) {
                if (k + 1 >= argc) {
                    write_error_text(run.console, "Missing maxbits\n");
                    return parse_failed;
                }
                stream_params.maxbits = parse_maxbits(argv[++k]);
                continue;
            }
            char letter = long_option_letter(arg + 2);
            // Any other word is read as letters, as it always was: its second dash is unknown.
            if (letter != '\0') {
                LetterResult result = apply_letter(run, letter);
                if (result == letter_help) return parse_help;
                continue;
            }
        }
        for (const char* p = arg + 1; *p != '\0'; ++p) {
            if (*p == 'b') {
                if (p[1] != '\0') {
                    stream_params.maxbits = parse_maxbits(p + 1);
                } else if (k + 1 < argc) {
                    stream_params.maxbits = parse_maxbits(argv[++k]);
                } else {
                    write_error_text(run.console, "Missing maxbits\n");
                    return parse_failed;
                }
                // The rest of the argument is the number's, not more letters.
                break;
            }
            if (*p == 'T') {
                const char* count = p[1] != '\0' ? p + 1 : (k + 1 < argc ? argv[++k] : nullptr);
                if (!read_thread_setting(run, count)) return parse_failed;
                break;
            }
            LetterResult result = apply_letter(run, *p);
            if (result == letter_help) return parse_help;
            if (result == letter_unknown) {
                write_error_format(run.console, "Unknown flag: '%c'; ", *p);
                return parse_failed;
            }
        }
    }

    if (settings.recover && !settings.expand && !settings.test) {
        write_error_text(run.console, "--recover needs -d or -t\n");
        return parse_failed;
    }
    // Listing and testing read compressed streams as expansion does, names included.
    if (settings.list || settings.test) settings.expand = true;
    // A recovered file may hold less than its compressed form: that stays beside it.
    if (settings.recover) settings.keep_input = true;
    if (stream_params.block_mode == 0 && settings.no_header) {
        write_error_text(run.console, "Cannot use -n and -C flags together; ignoring -n flag\n");
        settings.no_header = false;
    }
    if (stream_params.maxbits < 9) stream_params.maxbits = 9;
    // Both directions take every width the format has: compression writes up to 16 bits when told
    // to, and headerless expansion may be told any width it reads.
    if (stream_params.maxbits > largest_read_bits) stream_params.maxbits = largest_read_bits;
    set_code_ceiling(stream_params);
    run.codec_settings = {settings.no_header, settings.convert_lines,
                          !settings.to_stdout && !settings.silent};
    return parse_ok;
}

namespace {

// -r: the folder operand walked, each file it takes handled as an operand.
void walk_operand(Run& run, const char* operand) {
    Walk walk;
    if (!begin_walk(run, walk, operand)) return;
    WalkedFile file;
    while (next_walked_file(run, walk, &file)) process_operand(run, file.path.c_str(), &file);
    end_walk(walk);
}

}  // namespace

void run_command_line(int argc, char** argv) {
    // Big for a stack frame but fixed, and the run's for its whole length.
    static_assert(sizeof(Run) < (1 << 20), "the run record fits the stack");
    Run run;
    RunRoom* room = map_run_room();
    if (room == nullptr) {
        start_console(run.console);
        write_perror(run.console, "morvek");
        std::exit(1);
    }
    start_run(run, *room);
    watch_interrupts(run.operand);
    reserve_standard_handles();
    bind_input_descriptor(run.input, 0);
    bind_output_descriptor(run.output, 1);
    run.standard_output_known = read_descriptor_status(1, &run.standard_output) == 0;
    const RunSettings& settings = run.settings;

    std::vector<const char*> operands;
    operands.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    ParseResult parsed = parse_command_line(run, argc, argv, operands);
    if (parsed == parse_help || parsed == parse_version) answer_long_option(run, parsed);
    if (parsed != parse_ok) {
        print_usage(run);
        std::exit(1);
    }
    check_terminals(run, operands.empty());

    if (!operands.empty()) {
        const bool one_stream = settings.to_stdout && !settings.expand;
        if (one_stream && (operands.size() > 1 || walks_operand(run, operands[0])))
            compress_to_one_stream(run, operands);
        else
            for (const char* operand : operands) {
                if (walks_operand(run, operand))
                    walk_operand(run, operand);
                else
                    process_operand(run, operand, nullptr);
            }
        if (settings.list) end_listing(run);
        if (settings.to_stdout || settings.list) finish_standard_output(run);
        std::exit(operand_exit_status(run));
    }
    if (settings.expand) {
        expand_standard_input(run);
    } else {
        progress_begin(run.progress, "stdin", false, false, run.input, run.output);
        compress_current_input(run, 0);
        progress_end(run.progress, run.console);
        if (!settings.silent) write_error_text(run.console, "\n");
        if (run.input.error) input_failure(run, "stdin");
    }
    finish_standard_output(run);
    // The whole stream is written, larger or not: there was nothing to replace.
    std::exit(0);
}
