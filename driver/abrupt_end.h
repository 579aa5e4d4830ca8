// The ways a run ends abruptly: an interrupt, an output that cannot be written, an input that
// cannot be read to its end. Each removes the unfinished output of the operand being worked on.
#pragma once

#include "driver/run.h"

// Installs the interrupt handler for the run's operand, which it must outlive.
void watch_interrupts(const Operand& operand);
// The output cannot be written: a perror-style message for out_name (the error text alone in
// filter mode), the file being written removed, status 1.
[[noreturn]] void output_failure(Run& run);
// The input could not be read to its end (the codec took the read error for the end of the data):
// a perror-style message for name, the file being written removed, status 1.
[[noreturn]] void input_failure(Run& run, const char* name);
// The threads the run needs could not be started (code: the system's error): a perror-style
// message for the program, the file being written removed, status 1.
[[noreturn]] void threads_failure(Run& run, int code);
