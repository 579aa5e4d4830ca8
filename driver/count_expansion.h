// Expansion that only counts: a stream decoded into an output that keeps nothing, for -l and -t.
#pragma once

#include "driver/run.h"

#include <cstdint>

struct ExpansionCount {
    uint64_t compressed;  // bytes of the input, header included, read to its end
    uint64_t expanded;    // bytes the stream expands to (up to the damage, when damaged)
    bool damaged;         // the codes named strings no valid stream can name
    bool cut_short;       // the data ends where no writer ends a stream
};

// Expands the current input, whose header has been read and stream_params set, counting the bytes
// that come out and writing none, then reads the input to its end to count it. Standard output is
// bound again afterwards. A read error shows in run.input.error.
ExpansionCount count_expansion(Run& run);
