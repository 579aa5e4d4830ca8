// In-process test helpers: one whole stream compressed or expanded between memory buffers, with
// the run's settings of a plain filter-mode run.
#pragma once

#include <cstdint>
#include <vector>

namespace memory_codec {

using Bytes = std::vector<uint8_t>;

struct Expanded {
    Bytes bytes;
    int result;   // decode_complete or decode_damaged; -1 when the header was refused
};

// Compresses input with a header, at maxbits, with or without block mode, as the first stream of a
// run.
Bytes compress(const Bytes& input, int maxbits, bool block_mode);
// Tests the header and expands the stream. The reader starts a fresh group, as for a later stream
// of a run: read_buffer keeps what earlier reads left in it.
Expanded expand(const Bytes& stream);

}  // namespace memory_codec
