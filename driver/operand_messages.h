// The messages about an operand: every line that names the file being worked on, with what
// became of it, is written here, and the operand's note (error or warning) goes with it.
#pragma once

#include "driver/damage_stretch.h"
#include "driver/run.h"
#include "lzw/stream/stream_header.h"

// "name" (escaped) and then why, on standard error; why alone for a null name.
void report_operand(Run& run, const char* name, const char* why);
// The same, the operand left unchanged by a rule or an answer (a warning).
void report_operand_warning(Run& run, const char* name, const char* why);
// The same, the operand not done (an error).
void report_operand_error(Run& run, const char* name, const char* why);
// A perror-style message for name (errno), the operand not done.
void report_operand_perror(Run& run, const char* name);
// A message on a line of its own, a verbose report line ended first; the operand not done.
void report_on_own_line(Run& run, const char* name, const char* why);
// A file the walk leaves alone as none of its business: a line with -v, no change of status.
void report_passed_over(Run& run, const char* path, const char* why);
// Reports name, whose opening (as the entry of folder) just failed with errno: a folder, and with
// links_refused a symbolic link put in place, are left unchanged by a rule (a warning); anything
// else is an error with the system's text.
void report_unopened_operand(Run& run, const char* name, int folder, const char* entry,
                             bool links_refused);
// With results on standard output (-c, -l): true, after "name: is the output -- no change" (an
// error), when the input just bound is the regular file that standard output writes, which
// reading would make grow as long as there is room.
bool input_is_standard_output(Run& run, const char* name);
// "name: " opening a verbose report line, which the steps after it go on.
void open_report_line(Run& run, const char* name);
// Unless -q: the end of the verbose report line, outcome and then name (escaped; none for null).
void end_report_line(Run& run, const char* outcome = "", const char* name = nullptr);
// A line feed that ends the verbose report line left open, before a message of its own.
void break_report_line(Run& run);
// A perror-style message for name with the system's text for code: the run ends after it.
void report_failure(Run& run, const char* name, int code);
// The input of name met a read error (its perror-style message): the operand not done.
void report_read_error(Run& run, const char* name);
// The saved character put back into the output name of name: the line names the file in a walk.
void report_restored_char(Run& run, const char* name);
// Asks whether the existing out_name may be overwritten; true for an answer starting with "y".
bool ask_overwrite(Run& run, const char* out_name);
// Writes the message for a stream header that verdict refuses, with name ("stdin" in filter mode)
// in front (bits: the width the header declares), and returns false; returns true for header_ok.
bool header_accepted(Run& run, const char* name, HeaderVerdict verdict, int bits);
// Without --recover: "name: damaged compressed data, expansion stopped" or (cut_short) "name:
// compressed data cut short", the name left out when a verbose line already begins with it.
void report_stopped_expansion(Run& run, const char* name, bool name_shown, bool cut_short);
// With --recover: the stretch of name that step gave up or read through, its output offsets
// counted from output_base.
void report_recovery_stretch(Run& run, const char* name, RecoverStep step, const DamageStretch& s,
                             uint64_t output_base);
