// The LZW decoder: the code data of one stream back into bytes.
#pragma once

enum DecodeResult {
    decode_complete,
    decode_damaged,   // the codes name strings no valid stream can name
};

// Expands codes from the current input to the current output; the header has been read and
// stream_params set by the caller. Returns decode_damaged when the codes name strings no valid
// stream can name (what came before is written and flushed), otherwise decode_complete. Output
// failures end the run through output_failure.
DecodeResult decode_stream();
