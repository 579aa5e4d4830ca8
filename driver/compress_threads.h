// Compression with -T (N threads, 0 for every core), in block mode only: the stream is the one
// pieces compressed apart make, the same for every thread count.
#pragma once

#include "driver/input_refill.h"
#include "driver/run.h"
#include "lzw/encode/encoder.h"

#include <cstdint>

// Whether -T was given and block mode allows the pieces.
bool compresses_on_threads(const Run& run);
// Compresses the current input (with parts, every part in turn) to its end into one stream on the
// current output, as wanted says, giving the counts a single encoder would keep for the
// statistics.
void compress_on_threads(Run& run, const EncoderSettings& wanted, const InputParts* parts,
                         int64_t* input_tally, int64_t* output_tally);
