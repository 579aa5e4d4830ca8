// -l and -t: a compressed stream expanded only to count it, then a listing line (-l) or a verdict
// (-t). No file is created or removed.
#pragma once

#include "driver/run.h"

// For the stream on the current input, its header read: expands it to count, then writes its
// listing line on standard output (-l), or with -v "name: OK" (-t), or for damage under -t the
// message expansion gives. name is the input's, shown_name what it would expand to. Returns false
// when the stream is damaged. A read error ends the run as in expansion.
bool examine_stream(Run& run, const char* name, const char* shown_name);
// After the last operand: the total line of a listing of more than one stream.
void end_listing(Run& run);
