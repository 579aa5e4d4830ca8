// Whether a handle is a terminal, how wide it is, and a clock for timing long work.
#pragma once

#include <cstdint>

bool handle_is_terminal(int fd);
// Columns of the terminal on fd; 0 when it does not say.
int terminal_columns(int fd);
// Milliseconds from an arbitrary start, never going back.
uint64_t monotonic_milliseconds();
