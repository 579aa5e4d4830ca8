// The LZW encoder: one whole input stream into one compressed stream.
#pragma once

#include <cstdint>

// Reads the current input to its end and writes a compressed stream to the current output.
// ext_char is the saved extension character for the header, 0 for none. Sets run_status to 2 when
// the output came out larger than the input.
void encode_stream(uint8_t ext_char);
// Puts the encoder's counters and the codec's tables back to their start-of-run values, for tests
// and fuzz targets that run many streams in one process.
void reset_encoder();
// Prints num/den as a signed percentage with two decimals, e.g. "53.21%" or "-200.00%".
void show_percentage(int64_t num, int64_t den);
