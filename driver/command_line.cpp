// Entry and run control: the mode from the program name, the option walk, the help and version
// texts, and the run-wide state with the two ways a run ends abruptly.
#include "driver/command_line.h"

#include "driver/codec_loop.h"
#include "driver/list_and_test.h"
#include "driver/output_file.h"
#include "driver/run_modes.h"
#include "driver/terminals.h"
#include "driver/walk_tree.h"
#include "driver/written_outputs.h"
#include "lzw/code_stream.h"
#include "lzw/stream_header.h"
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

constexpr RunSettings start_settings = {false, false, false, true,  false, false, false,
                                        true,  false, false, false, false, false, false};

constexpr StreamParams start_params = {largest_bits, flag_block_mode, 1 << largest_bits};

bool operand_error_seen = false;
bool operand_warning_seen = false;

}  // namespace

RunSettings settings = start_settings;
CodecSettings codec_settings = {false, false, false};
StreamParams stream_params = start_params;
int16_t run_status = 0;
char out_name[name_capacity];
char temp_name[temp_name_capacity];
volatile sig_atomic_t output_open = 0;
int operand_folder = -1;

namespace {

const char* const usage_lines[] = {
    "Usage: morvek [-acCdfnNvV] [-b maxbits] [file ...]\n\n",
    "-a: (MS-DOS) Conversion mode.  Allows conversion between UNIX (LF line\n",
    "    termination) and MS-DOS text (CR-LF termination).  Useful for text files.\n",
    "-c: Write output on stdout, don't remove original.\n",
    "-C: Generate output compatible with morvek 2.0.\n",
    "-d: Decompress.  If given, decompression is done instead.\n",
    "-f: Forces output file to be generated, even if file already exists and will\n",
    "    be overwritten, or if no space is saved by compressing.\n",
    "-n: No header/magic.  Use to compress/decompress compatibly with old methods.\n",
    "-N: (MS-DOS).  Do not save replaced extension character in header.\n",
    "-v: Write compression statistics\n",
    "-V: Write version and compilation options.\n",
    "-b: Parameter limits the max number of bits/code.\n",
    "\nfile ...:   Files to be compressed.  If none specified, stdin is used.\n",
    "\nOutputs:\n",
    "file.Z: Compressed form of file with same mode, date, and utimes or\n",
    "        stdout (if stdin used as input).  When filenames are given,\n",
    "        replaces with the compressed version (.Z suffix) only if the\n",
    "        file decreases in size.\n",
};

// Only --help and -h show these: the help text after an error stays as scripts know it.
const char* const long_option_lines[] = {
    "\n--: Ends the options; every later argument is a file, even one starting with -.\n",
    "--help: Write this help text on stdout.\n",
    "--version: Write the version text on stdout.\n",
    "-h: Write this help text on stdout, as --help.\n",
    "-k: Keep the input files; the outputs are made beside them.\n",
    "-l: List compressed files: sizes, ratio, bits/code, mode and expanded name.\n",
    "-q: Write no statistics (the default).\n",
    "-r: Walk folders given as files and handle each file in them.\n",
    "-t: Test compressed files: expand them and write nothing.\n",
    "--recover: With -d or -t, go on past damaged data, reporting each stretch lost.\n",
    "--long-names: Whole names: NAME becomes NAME.Z whatever its extension, and back.\n",
    "\nLong forms: --convert (-a), --bits=N or --bits N (-b), --stdout or\n",
    "--to-stdout (-c), --no-reset (-C), --decompress (-d), --force (-f),\n",
    "--keep (-k), --list (-l), --no-header (-n), --no-name-char (-N),\n",
    "--quiet (-q), --recursive (-r), --test (-t), --verbose (-v).\n",
};

const char identification[] = "$Header: morvek,v 4.0 85/07/30 12:50:00 ozz Release $";

void write_output_text(const char* text) {
    stream_write_block(current_output, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// --help and --version: the text on standard output, and the run ends.
[[noreturn]] void answer_long_option(ParseResult result) {
    if (result == parse_help) {
        for (const char* line : usage_lines) write_output_text(line);
        for (const char* line : long_option_lines) write_output_text(line);
    } else {
        char bits[32];
        std::snprintf(bits, sizeof bits, "BITS = %d\n", static_cast<int>(largest_bits));
        write_output_text(identification);
        write_output_text("\nOptions: MSDOS, ");
        write_output_text(bits);
    }
    stream_flush(current_output);
    if (current_output.error) output_failure();
    std::exit(0);
}

}  // namespace

void print_usage() {
    for (const char* line : usage_lines) write_error_text(line);
}

void print_version() {
    write_error_format("%s\n", identification);
    write_error_text("Options: ");
    write_error_text("MSDOS, ");
    write_error_format("BITS = %d\n", static_cast<int>(largest_bits));
}

const char* base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    return base;
}

char upper_case(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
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

void handle_interrupt(int) {
    // Only the unfinished file goes: out_name, if it exists, is an older file or a finished one.
    if (output_open) remove_file_from_handler(operand_folder, folder_entry(temp_name));
    exit_from_handler(1);
}

namespace {

// The unfinished output goes when the run ends abruptly; one that cannot be removed is named.
void remove_unfinished_output() {
    if (!output_open) return;
    // The buffer is ours and dies with the process: nothing more reaches the removed file.
    output_open = 0;
    if (remove_file(operand_folder, folder_entry(temp_name)) != 0) write_perror(temp_name);
}

// Data handed over to standard output can still fail when the descriptor is closed (a network
// file system, a full disk): only then is the output known to be complete.
void finish_standard_output() {
    if (close_standard_output() != 0) {
        write_perror("stdout");
        std::exit(1);
    }
}

}  // namespace

void output_failure() {
    int code = current_output.error ? current_output.error_code : errno;
    write_perror_code(out_name, code);
    remove_unfinished_output();
    std::exit(1);
}

void input_failure(const char* name) {
    write_perror_code(name, current_input.error_code);
    remove_unfinished_output();
    std::exit(1);
}

void note_operand_error() {
    operand_error_seen = true;
}

void note_operand_warning() {
    operand_warning_seen = true;
}

int operand_exit_status() {
    if (operand_error_seen) return 1;
    return operand_warning_seen ? 2 : 0;
}

void reset_driver_state() {
    settings = start_settings;
    codec_settings = {false, false, false};
    stream_params = start_params;
    run_status = 0;
    operand_error_seen = false;
    operand_warning_seen = false;
    out_name[0] = '\0';
    temp_name[0] = '\0';
    output_open = 0;
    close_folder(operand_folder);
    operand_folder = -1;
    forget_written_outputs();
}

namespace {

enum LetterResult { letter_applied, letter_help, letter_unknown };

// One option letter other than b, which takes a number.
LetterResult apply_letter(char letter) {
    switch (letter) {
    case 'a': settings.convert_lines = true; break;
    case 'c': settings.to_stdout = true; break;
    case 'C': stream_params.block_mode = 0; break;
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
    case 'V': print_version(); break;
    default: return letter_unknown;
    }
    return letter_applied;
}

struct LongOption {
    const char* word;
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

}  // namespace

ParseResult parse_command_line(int argc, char** argv, std::vector<const char*>& operands) {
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
            if (std::strcmp(arg, "--bits") == 0) {
                if (k + 1 >= argc) {
                    write_error_text("Missing maxbits\n");
                    return parse_failed;
                }
                stream_params.maxbits = parse_maxbits(argv[++k]);
                continue;
            }
            char letter = long_option_letter(arg + 2);
            // Any other word is read as letters, as it always was: its second dash is unknown.
            if (letter != '\0') {
                LetterResult result = apply_letter(letter);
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
                    write_error_text("Missing maxbits\n");
                    return parse_failed;
                }
                // The rest of the argument is the number's, not more letters.
                break;
            }
            LetterResult result = apply_letter(*p);
            if (result == letter_help) return parse_help;
            if (result == letter_unknown) {
                write_error_format("Unknown flag: '%c'; ", *p);
                return parse_failed;
            }
        }
    }

    if (settings.recover && !settings.expand && !settings.test) {
        write_error_text("--recover needs -d or -t\n");
        return parse_failed;
    }
    // Listing and testing read compressed streams as expansion does, names included.
    if (settings.list || settings.test) settings.expand = true;
    // A recovered file may hold less than its compressed form: that stays beside it.
    if (settings.recover) settings.keep_input = true;
    if (stream_params.block_mode == 0 && settings.no_header) {
        write_error_text("Cannot use -n and -C flags together; ignoring -n flag\n");
        settings.no_header = false;
    }
    if (stream_params.maxbits < 9) stream_params.maxbits = 9;
    // Both directions take every width the format has: compression writes up to 16 bits when told
    // to, and headerless expansion may be told any width it reads.
    if (stream_params.maxbits > largest_read_bits) stream_params.maxbits = largest_read_bits;
    set_code_ceiling(stream_params);
    codec_settings = {settings.no_header, settings.convert_lines,
                      !settings.to_stdout && !settings.silent};
    return parse_ok;
}

void run_command_line(int argc, char** argv) {
    install_interrupt_handler(handle_interrupt);
    reserve_standard_handles();
    bind_input_descriptor(0);
    bind_output_descriptor(1);

    std::vector<const char*> operands;
    operands.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    ParseResult parsed = parse_command_line(argc, argv, operands);
    if (parsed == parse_help || parsed == parse_version) answer_long_option(parsed);
    if (parsed != parse_ok) {
        print_usage();
        std::exit(1);
    }
    check_terminals(operands.empty());

    if (!operands.empty()) {
        const bool one_stream = settings.to_stdout && !settings.expand;
        if (one_stream && (operands.size() > 1 || walks_operand(operands[0])))
            compress_to_one_stream(operands);
        else
            for (const char* operand : operands) {
                if (walks_operand(operand))
                    walk_operand(operand);
                else
                    process_operand(operand);
            }
        if (settings.list) end_listing();
        if (settings.to_stdout || settings.list) finish_standard_output();
        std::exit(operand_exit_status());
    }
    if (settings.expand) {
        expand_standard_input();
    } else {
        progress_begin("stdin", false, false);
        compress_current_input(0);
        progress_end();
        if (!settings.silent) write_error_text("\n");
        if (current_input.error) input_failure("stdin");
    }
    finish_standard_output();
    // The whole stream is written, larger or not: there was nothing to replace.
    std::exit(0);
}
