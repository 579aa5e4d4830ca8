// What changes when a terminal takes part in a run: compressed data is neither written to one nor
// read from one, and long work with -v shows a progress line on one.
#pragma once

#include "driver/run.h"

// Called once the command line is parsed, before anything is read. filter_mode: no file operands.
// Ends the run with a message and status 1 when compressed data would go to a terminal standard
// output (unless -f) or be expanded from a terminal standard input.
void check_terminals(Run& run, bool filter_mode);
