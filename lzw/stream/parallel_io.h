// How the threaded engines meet their caller: input read and output written through the caller's
// two procedures, in order, so that the codec knows nothing of files.
#pragma once

#include <cstddef>
#include <cstdint>

struct ParallelIo {
    // The next input bytes at *data, valid until the next call; 0 at the end of the input.
    size_t (*read)(void* user, const uint8_t** data);
    // n output bytes, in order; false stops the work.
    bool (*write)(void* user, const uint8_t* data, size_t n);
    void* user;
    // Optional: up to n input bytes from offset on (counted from the first byte read would give)
    // into dst, fewer only at the end. Called on the workers, several at once; with it, read is
    // not called, and each worker reads its own chunk.
    size_t (*read_at)(void* user, uint64_t offset, uint8_t* dst, size_t n);
};

// The input as the engines take it: the piece the caller's read gave last, and what is left of it.
struct ParallelPiece {
    const uint8_t* data;
    size_t size;
    bool ended;  // the input has ended
};

// Appends input to dst until it holds want bytes or the input ends; returns the count held.
size_t fill_from(ParallelPiece& p, const ParallelIo& io, uint8_t* dst, size_t have, size_t want);
// Whether input follows what has been taken (reads ahead when the piece is spent).
bool input_follows(ParallelPiece& p, const ParallelIo& io);
