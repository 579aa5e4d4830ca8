// What a recovering expansion gives back at each step: the kind of step and the stretch it gave up
// or read through. Apart from the loop, so that the messages about an operand can take them.
#pragma once

#include <cstdint>

// Input offsets count the bytes of the input binding (the whole compressed file, header
// included); output offsets the bytes written to the output since it was bound. Ranges include
// from and exclude to.
struct DamageStretch {
    uint64_t input_from;  // first byte that may be damaged: the start of the segment it showed in
    uint64_t input_to;  // where the exact expansion goes on (the end of the data when it does not)
    bool resumed;       // false: no segment starts after the damage, the rest is given up
    uint64_t output_from;  // the output written from here ...
    uint64_t output_to;    // ... to here may be wrong, and output is missing at output_to
};

enum RecoverStep {
    recover_complete,  // the stream is expanded to its end
    recover_damage,    // stretch says what was given up; call again to go on
    // stretch says what was read through as plain reading reads it, since the rest of its segment
    // showed no more damage (a flipped bit); its output is kept, and may be wrong. Call again.
    recover_read_through,
    recover_cut_short,  // the data ends where no writer ends a stream; stretch says where
};
