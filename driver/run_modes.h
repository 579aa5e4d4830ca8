// The kinds of work the run hands on: expanding standard input, one file operand, and several
// operands compressed to standard output as one stream.
#pragma once

#include "driver/run.h"

#include <vector>

void expand_standard_input(Run& run);
// One operand: named on the command line (walked null), or a file a walk took.
void process_operand(Run& run, const char* operand, const WalkedFile* walked);
void compress_to_one_stream(Run& run, const std::vector<const char*>& operands);
