// Standard error: unbuffered messages and perror-style reports, the progress line on a terminal,
// and the unbuffered read of handle 2 used for the overwrite question.
#pragma once

#include <cstddef>
#include <cstdint>

// What the run knows of its standard error: the status line on show and the state of the
// messages and of the reading of handle 2, kept by the run and given to every call here.
struct Console {
    // Text-mode reading of handle 2: a byte read ahead to settle a CR (-1: none), and the sticky
    // Ctrl-Z.
    int held_byte;
    bool input_ended;
    // The status line on show, with how many of its bytes stay when it is erased.
    char status_text[512];
    size_t status_length;
    size_t status_keep;
    bool status_shown;
    // Whether the last message written left its line open (a verbose report waiting for its end).
    bool line_open;
};

// A console with nothing on show and nothing read.
void start_console(Console& console);

// Writes text to standard error at once (no buffering, so messages keep their order).
void write_error_text(Console& console, const char* text);
// A file name within a message, its control bytes escaped (platform/shown_name).
void write_error_name(Console& console, const char* name);
// Ends the line a message left open (a verbose report line), so that the next one stands alone.
void end_open_error_line(Console& console);
// printf-style formatting onto standard error.
void write_error_format(Console& console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "name: <system text for errno>\n" (name escaped as in write_error_name), on a line of its own;
// just the text and the line feed for an empty name.
void write_perror(Console& console, const char* name);
// The same with an explicit error number.
void write_perror_code(Console& console, const char* name, int code);
// The system's text for an error number.
const char* error_text(int code);
// One read(2) on handle 2: returns the byte count, 0 at end of input, -1 on failure.
long read_error_handle(Console& console, uint8_t* dst, size_t n);
// The same in MS-DOS text mode, still unbuffered: a CR LF pair arrives as one LF (also when the
// pair is split across reads), a lone CR unchanged, and a Ctrl-Z ends the input for good. Returns
// at most n bytes (and at most 64), 0 at end of input, -1 on failure.
long read_error_handle_text(Console& console, uint8_t* dst, size_t n);
// A line that stands on a terminal until anything else is written to standard error: each call
// writes text over the last one from the start of the line. Its first `keep` bytes repeat what the
// line held before it, and erasing leaves exactly those, so messages come out as without it.
void show_status_line(Console& console, const char* text, size_t keep);
// Erases the status line, if one is shown; every other write here does this first.
void clear_status_line(Console& console);
