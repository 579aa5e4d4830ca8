// The current input as the threaded engines take it: read in order, or at offsets by the workers,
// and their output written to the run's.
#include "driver/input_at.h"

#include <algorithm>
#include <cstring>

#include "platform/progress.h"
#include "platform/stream.h"

// Lets several workers read one input by offset, counting from the first byte still unread in its
// buffer: buffered bytes are copied from memory, the rest read from the file. input_at_begin must
// run before the workers and input_at_end after them, since it moves the input to where they
// reached. The workers share only two atomics, the furthest offset and the first error. Without
// offset reads, the engine takes whole buffers in order.
bool input_at_begin(InputAt& at, Run& run) {
    Stream& in = run.input;
    at.run = &run;
    at.buffered = in.next;
    at.buffered_size = static_cast<size_t>(in.end - in.next);
    at.file_at = 0;
    at.reached = 0;
    at.error = 0;
    // The count already includes the buffered bytes; left in, they would be counted twice once
    // reached is added.
    at.transferred_before = in.transferred - at.buffered_size;
    return stream_reads_at(in, &at.file_at);
}

size_t input_at_read(InputAt& at, uint64_t offset, uint8_t* dst, size_t n) {
    size_t done = 0;
    if (offset < at.buffered_size) {
        done = std::min(n, static_cast<size_t>(at.buffered_size - offset));
        std::memcpy(dst, at.buffered + offset, done);
    }
    if (done < n) {
        int error = 0;
        // With 100 bytes buffered, 200 wanted from offset 60 are 40 from memory and 160 from
        // file_at on.
        done += stream_read_at(at.run->input, dst + done, n - done,
                               at.file_at + (offset + done - at.buffered_size), &error);
        if (error != 0) {
            int none = 0;
            // Swaps only from 0, so a later error never replaces the first.
            at.error.compare_exchange_strong(none, error);
        }
    }
    // A piece asked for past the end reads nothing there, and moves nothing.
    uint64_t seen = at.reached.load();
    // Only ever raises reached: a failed exchange reloads seen, and the loop stops once another
    // worker is further.
    while (done != 0 && seen < offset + done &&
           !at.reached.compare_exchange_weak(seen, offset + done)) {}
    return done;
}

void input_at_progress(const InputAt& at) {
    if (!at.run->progress.watching) return;
    Run& run = *at.run;
    run.input.transferred = at.transferred_before + at.reached.load();
    progress_refilled(run.progress, run.console, run.input, run.output);
}

void input_at_end(InputAt& at) {
    const uint64_t reached = at.reached.load();
    // If no read went past the buffer, the file position stays at file_at.
    const uint64_t end =
        reached > at.buffered_size ? at.file_at + (reached - at.buffered_size) : at.file_at;
    stream_read_at_end(at.run->input, end, at.error.load());
}

namespace {

size_t read_in_order(void* user, const uint8_t** data) {
    const EngineInput& input = *static_cast<const EngineInput*>(user);
    Stream& in = input.run->input;
    // Read errors end the input like its end; the caller reports them afterwards.
    while (in.next == in.end)
        if (!refill_input_parts(*input.run, input.parts)) return 0;
    *data = in.next;
    const size_t n = static_cast<size_t>(in.end - in.next);
    in.next = in.end;
    return n;
}

size_t read_at_offset(void* user, uint64_t offset, uint8_t* dst, size_t n) {
    return input_at_read(static_cast<EngineInput*>(user)->at, offset, dst, n);
}

bool write_output(void* user, const uint8_t* data, size_t n) {
    EngineInput& input = *static_cast<EngineInput*>(user);
    if (input.reading_at) input_at_progress(input.at);
    return stream_hand_over(input.run->output, data, n);
}

}  // namespace

ParallelIo engine_io(EngineInput& input) {
    return {read_in_order, write_output, &input, input.reading_at ? read_at_offset : nullptr};
}
