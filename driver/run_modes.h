// The two kinds of work the run hands on: expanding standard input, and one file operand.
#pragma once

void expand_standard_input();
void process_operand(const char* operand);
