// The kinds of work the run hands on: expanding standard input, one file operand, and several
// operands compressed to standard output as one stream.
#pragma once

#include <vector>

void expand_standard_input();
void process_operand(const char* operand);
void compress_to_one_stream(const std::vector<const char*>& operands);
