// Expansion of the current input that goes on past damage: the read-code-write loop with the
// decoder reading strictly, the input keeping a history, and on damage a scan of that input for
// the next segment start, where the decoder resumes. Each stretch given up comes back to the
// caller, which reports it.
#pragma once

#include "driver/damage_stretch.h"
#include "driver/run.h"
#include "lzw/stream/codec_result.h"

#include <cstdint>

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
