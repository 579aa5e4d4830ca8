// The LZW decoder: the code data of one stream back into bytes.
#pragma once

constexpr int decode_complete = 0;
constexpr int decode_damaged = 1;

// Expands codes from the current input to the current output; the header has been read and
// stream_params set by the caller. Returns decode_damaged when the codes name strings no valid
// stream can name (what came before is written and flushed), otherwise decode_complete. Output
// failures end the run through output_failure.
int decode_stream();
