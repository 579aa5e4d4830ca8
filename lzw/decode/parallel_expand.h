// Expanding one block-mode stream's code data on several threads, with exactly the bytes, the end
// and the damage a single decoder gives. The code data is cut into chunks; each worker decodes
// its chunk from the first segment start it finds in it, on a context of its own. A chunk's result
// is taken only when its first segment begins exactly where the chain of results taken before it
// arrived (a start found by its look alone proves nothing: crafted data can hold a false one that
// decodes cleanly); otherwise the main thread decodes that stretch itself, in order, from the last
// place the chain proved, and hands back to the workers where its own chain meets one of their
// starts. Input and output pass through the caller's two procedures, in order, in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/stream/codec_result.h"
#include "lzw/decode/decoder.h"
#include "lzw/stream/parallel_io.h"

struct ParallelOutcome {
    // codec_done at the end of the data, codec_damaged (what came before was written), or
    // codec_needs_room when a write failed.
    CodecResult result;
    // The reader and stage as a single decoder would have left them at that end, for the caller's
    // decoder (what the format carries to the next stream, and how the data ended).
    CodeReader end_reader;
    DecoderStage end_stage;
};

// The workers and their contexts, made once and kept for every stream of a run.
struct ParallelExpander;

// Starts `threads` workers (at least 1), which wait for work. Their signals are the caller's
// mask at this call: a caller that takes signals on its own thread blocks them around it.
// chunk_bytes: the code data each chunk answers for, 0 for parallel_chunk_bytes; the result is
// the same for any. A chunk looks for its arrival at most a chunk past its end.
ParallelExpander* parallel_expander_start(int threads, size_t chunk_bytes);
// Stops and frees the workers.
void parallel_expander_stop(ParallelExpander* px);
// Expands the code data read through io (a block-mode stream with params; the header, if any,
// already read) and writes it through io, in order. carried is the reader of the caller's decoder,
// whose read buffer the stream's first read finds as a single decoder would.
ParallelOutcome parallel_expand(ParallelExpander* px, const StreamParams& params,
                                const CodeReader& carried, const ParallelIo& io);

// The code data bytes each chunk answers for at a width (the same for every thread count).
size_t parallel_chunk_bytes(int maxbits);
