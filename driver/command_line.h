// The program's entry and run-wide state: settings from the command line, the exit status, the
// output file being written, and the two abrupt ends of a run (interrupt, output failure).
#pragma once

#include "lzw/code_stream.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <vector>

struct RunSettings {
    bool expand;          // expand instead of compress
    bool to_stdout;       // results to standard output, no files touched
    bool no_header;       // streams carry no header
    bool silent;          // no progress or statistics
    bool keep_larger;     // keep a result larger than its input
    bool no_prompt;       // overwrite without asking
    bool convert_lines;   // conversion mode (-a)
    bool save_ext_char;   // store the cut extension character
    bool keep_input;      // -k: the input stays beside its output
    bool recursive;       // -r: folder operands are walked
    bool list;            // -l: one listing line per compressed stream, nothing written
    bool test;            // -t: compressed streams expanded to nowhere, nothing written
    bool recover;         // --recover: expansion goes on past damage, each stretch lost reported
    bool long_names;      // --long-names: NAME becomes NAME.Z, whatever its extension
};

// What the codec calls are given, filled from settings after parsing.
struct CodecSettings {
    bool no_header;        // streams carry no header
    bool convert_lines;    // conversion mode: each line feed read counts as two input bytes
    bool show_statistics;  // "Compression: " and the percentage after each compression
};

extern RunSettings settings;
extern CodecSettings codec_settings;
// The width and block mode from the command line (a header replaces them for its own stream).
extern StreamParams stream_params;
// The run's exit status; a compression sets it to 2 when the output came out larger than the input.
extern int16_t run_status;

// The run's status over its operands: every operand is tried, and an error met by any of them
// wins over a warning of any other, whatever their order.
// An operand met an error: the run ends with status 1.
void note_operand_error();
// An operand was left unchanged by a rule or an answer: status 2 unless an error was noted.
void note_operand_warning();
// The status the operands noted so far give: 1 after an error, else 2 after a warning, else 0.
int operand_exit_status();

// Room for any path the system accepts plus the suffix; longer operands are refused.
constexpr size_t operand_capacity = 4096 + 8;
// Room for the paths of files a walk finds, which it reaches entry by entry and never by the whole
// path: deeper than the system would take a path; longer ones are refused.
constexpr size_t name_capacity = 16 * 4096 + 8;
// The output file worked out for the current operand; empty in filter mode.
extern char out_name[name_capacity];
// The name the output is written under until it is complete: beside out_name, in the same folder.
constexpr size_t temp_name_capacity = name_capacity + 32;
extern char temp_name[temp_name_capacity];
// Set while a file of our own under temp_name exists (from its creation until it is renamed onto
// out_name or removed); read by the interrupt handler.
extern volatile sig_atomic_t output_open;
// The folder of the operand being replaced in place, opened once (-1 when there is none): every
// file of the operand is named within it, input, output and temporary file alike.
extern int operand_folder;

void print_usage();
void print_version();
// The part of path after its last '/', '\\' or ':'.
const char* base_name(const char* path);
// ASCII letters to upper case, anything else unchanged (names compare without case, as on MS-DOS).
char upper_case(char c);
// Reads the -b argument: blanks, one sign, digits; 32-bit accumulation, low 16 bits as signed.
int16_t parse_maxbits(const char* text);

void handle_interrupt(int signal_number);
// The output cannot be written: a perror-style message for out_name (the error text alone in
// filter mode), the file being written removed, status 1.
[[noreturn]] void output_failure();
// The input could not be read to its end (the codec took the read error for the end of the data):
// a perror-style message for name, the file being written removed, status 1.
[[noreturn]] void input_failure(const char* name);

enum ParseResult {
    parse_ok,
    parse_failed,   // unknown flag or missing maxbits: the help text and status 1 follow
    parse_help,     // --help or -h: the help text on standard output, status 0
    parse_version,  // --version: the version text on standard output, status 0
};
// The program name and the option walk into settings, codec_settings and stream_params, the
// operands in order.
ParseResult parse_command_line(int argc, char** argv, std::vector<const char*>& operands);

// Puts the driver's run-wide state (settings, codec_settings, stream_params, run_status, the
// operands' notes, out_name, output_open) back to its start-of-run values, for fuzz targets that
// run many times.
void reset_driver_state();

// Parses the whole command line, runs, and ends the process with run_status.
[[noreturn]] void run_command_line(int argc, char** argv);
