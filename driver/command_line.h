// The program's entry: the command line read into the run's record, and the run handed on.
#pragma once

#include "driver/run.h"

#include <cstdint>
#include <vector>

void print_usage(Run& run);
void print_version(Run& run);
// Reads the -b argument: blanks, one sign, digits; 32-bit accumulation, low 16 bits as signed.
int16_t parse_maxbits(const char* text);
// Reads the -T argument: decimal digits alone, 0 to 1024; -1 for anything else.
int parse_thread_count(const char* text);

enum ParseResult {
    parse_ok,
    parse_failed,   // unknown flag or missing maxbits: the help text and status 1 follow
    parse_help,     // --help or -h: the help text on standard output, status 0
    parse_version,  // --version: the version text on standard output, status 0
};
// The program name and the option walk into the run's settings, codec_settings and stream_params
// (run made by start_run), the operands in order.
ParseResult parse_command_line(Run& run, int argc, char** argv, std::vector<const char*>& operands);

// Parses the whole command line, runs, and ends the process with the run's status.
[[noreturn]] void run_command_line(int argc, char** argv);
