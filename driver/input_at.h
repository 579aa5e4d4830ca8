// The current input read at offsets by the threaded engines' workers, several at once: first what
// the input's buffer holds, then the file from where the buffer ends; and the input left past what
// they read once they are done.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver/input_refill.h"
#include "driver/run.h"
#include "lzw/stream/parallel_io.h"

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

// What the threaded engines' calls are given: the run, the operands joined after the first (none
// when expanding), and, when reading_at, the input read by the workers each its own piece at once.
struct EngineInput {
    Run* run;
    const InputParts* parts;
    bool reading_at;
    InputAt at;
};

// The engines' calls on input: reads in order through the run's input (and the parts after it),
// reads at offsets when input.reading_at, and writes to the run's output, the progress line kept.
ParallelIo engine_io(EngineInput& input);
