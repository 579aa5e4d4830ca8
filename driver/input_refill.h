// The refill of the current input for the driver's codec loops, single and threaded: the progress
// line looked at once per buffer, and the parts of an input of several bound one after another.
#pragma once

#include "driver/run.h"

// Refills the current input's buffer (false at the end of its data), the progress line looked at
// once per buffer: the only place long work reads the clock.
bool refill_input(Run& run);

// An input of several parts bound one after another (several operands compressed to one
// stream): next binds the part after the one that has no more data, false when none is left.
struct InputParts {
    bool (*next)(Run& run, void* parts);
    void* parts;
};
// Refills the input, and when it has no more data binds the next of parts (null for an input of
// one part); false when the input has no more data and no part is left.
bool refill_input_parts(Run& run, const InputParts* parts);
