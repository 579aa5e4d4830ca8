// Taking the caller's input in the sizes the threaded engines want.
#include "lzw/stream/parallel_io.h"

#include <cstring>

size_t fill_from(ParallelPiece& p, const ParallelIo& io, uint8_t* dst, size_t have, size_t want) {
    // The count is tested first, so once dst is full no further read is made.
    while (have < want && input_follows(p, io)) {
        const size_t n = p.size < want - have ? p.size : want - have;
        std::memcpy(dst + have, p.data, n);
        p.data += n;
        p.size -= n;
        have += n;
    }
    return have;
}

bool input_follows(ParallelPiece& p, const ParallelIo& io) {
    while (p.size == 0 && !p.ended) {
        p.size = io.read(io.user, &p.data);
        // ended stays set, so read is never called again after it has returned 0.
        if (p.size == 0) p.ended = true;
    }
    return p.size != 0;
}
