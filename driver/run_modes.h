// The kinds of work the run hands on: expanding standard input, one file operand, and several
// operands compressed to standard output as one stream.
#pragma once

#include <vector>

void expand_standard_input();
void process_operand(const char* operand);
void compress_to_one_stream(const std::vector<const char*>& operands);
// While compress_to_one_stream runs, binds the input to the next operand that can be read when the
// one before has no more data (its end, a Ctrl-Z in text mode, or a read error, reported here);
// false when none is left, and always false outside it.
bool next_input_part();
