// The LZW decoder: the code data of one stream back into bytes.
#pragma once

#include <cstdint>

enum DecodeResult {
    decode_complete,
    decode_damaged,   // the codes name strings no valid stream can name
};

// Expands codes from the current input to the current output; the header has been read and
// stream_params set by the caller. Returns decode_damaged when the codes name strings no valid
// stream can name (what came before is written and flushed), otherwise decode_complete. Output
// failures end the run through output_failure.
DecodeResult decode_stream();

// What a recovering reader needs from an expansion, kept only at the rare steps (the start, each
// reset code, damage). Offsets count bytes read from the input binding and bytes written to the
// output, from the binding on.
struct DecodeMarks {
    bool strict;               // set by the caller: a code above the entry being defined is damage
    uint64_t trust_distance;   // set by the caller: bytes a segment must run cleanly to be trusted
    uint64_t segment_input;    // where the current segment's first group begins
    uint64_t segment_output;   // the output written before it
    uint64_t trusted_input;    // the latest segment start (or the start) followed by trust_distance
    uint64_t trusted_output;   //   clean bytes, and the output written before it
    uint64_t stop_input;       // past the group in which damage showed
};
extern DecodeMarks decode_marks;
