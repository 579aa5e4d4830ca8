// The report for an operand that could not be opened for reading, shared by a single operand and
// the parts of a joined stream.
#pragma once

// Reports name, whose opening (as the entry of folder) just failed with errno: a folder, and with
// links_refused a symbolic link put in place, are left unchanged by a rule (a warning); anything
// else is an error with the system's text.
void report_unopened_operand(const char* name, int folder, const char* entry, bool links_refused);
// With results on standard output (-c, -l): true, after "name: is the output -- no change" (an
// error), when the input just bound is the regular file that standard output writes, which
// reading would make grow as long as there is room.
bool input_is_standard_output(const char* name);
