// Expansion of the current input that goes on past damage: the read-code-write loop with the
// decoder reading strictly, the input keeping a history, and on damage a scan of that input for
// the next segment start, where the decoder resumes. Each stretch given up comes back to the
// caller, which reports it.
#pragma once

#include "driver/run.h"
#include "lzw/stream/codec_result.h"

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

// A recovering expansion under way.
struct Recovery {
    bool started;
    bool finished;
    // What the decoder returned while a stretch read through was still to be told
    // (codec_needs_input for nothing).
    CodecResult held_result;
    // Where the decoder's current stream began, in the input and in the output.
    uint64_t input_base;
    uint64_t output_base;
};

// Starts a recovering expansion of the stream whose header has just been read (or of headerless
// code data with the command line's parameters).
void begin_recovery(Run& run, Recovery& rec);
// Expands on to the end of the stream or to the next damage.
RecoverStep recover_expansion(Run& run, Recovery& rec, DamageStretch* stretch);
