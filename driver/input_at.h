// The current input read at offsets by the threaded engines' workers, several at once: first what
// the input's buffer holds, then the file from where the buffer ends; and the input left past what
// they read once they are done.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver/run.h"

struct InputAt {
    Run* run;
    const uint8_t* buffered;
    size_t buffered_size;
    uint64_t file_at;               // the file offset of the byte at offset buffered_size
    std::atomic<uint64_t> reached;  // the furthest offset read
    std::atomic<int> error;         // the first read error
    uint64_t transferred_before;    // the input's count of bytes read, at offset 0
};

// Makes at ready from the run's input, its buffer and place; whether the input can be read at
// offsets (a regular file read from its start or where its buffer ends).
bool input_at_begin(InputAt& at, Run& run);
// Up to n bytes from offset on into dst, fewer only at the end or on a read error.
size_t input_at_read(InputAt& at, uint64_t offset, uint8_t* dst, size_t n);
// Brings the progress line up to the input read so far.
void input_at_progress(const InputAt& at);
// Leaves the input where the reading reached, with its error.
void input_at_end(InputAt& at);
