// Compressing one input on several threads into one block-mode stream that every reader of the
// format expands: the input is cut into pieces of a fixed size (the same whatever the thread
// count, so that the stream depends only on the input and the settings), each compressed from an
// empty dictionary by the encoder on a context of its own, and each but the last ended by a reset
// code and its padded group. The pieces are written in order through the caller's procedures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/encode/encoder.h"
#include "lzw/stream/parallel_io.h"

// The input bytes of each piece: the stream comes out at most 1% larger than a single encoder's
// on the benchmark corpus (see bench/README.md).
constexpr size_t compress_piece_bytes = size_t{2} << 20;

struct ParallelCompressor;

// Starts `threads` workers (at least 1); their signals are the caller's mask at this call.
// piece_bytes: 0 for compress_piece_bytes (the stream differs with it).
ParallelCompressor* parallel_compressor_start(int threads, size_t piece_bytes);
void parallel_compressor_stop(ParallelCompressor* pc);

struct CompressOutcome {
    bool written;  // false: a write failed
    // As a single encoder counts them, for the statistics and the no-gain status.
    int64_t input_tally;
    int64_t output_tally;
};

// Compresses the input read through io into one stream with settings (block mode), written
// through io.
CompressOutcome parallel_compress(ParallelCompressor* pc, const EncoderSettings& settings,
                                  const ParallelIo& io);
