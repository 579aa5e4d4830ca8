// The driver's side of threaded expansion: the thread count, the input and output handed to the
// codec's threaded engine, and its end handed back to the run's decoder.
#include "driver/expand_threads.h"

#include "driver/abrupt_end.h"
#include "driver/input_at.h"
#include "lzw/decode/decoder.h"
#include "lzw/decode/parallel_expand.h"
#include "platform/cores.h"
#include "platform/file_status.h"
#include "platform/stream.h"
#include "platform/thread_signals.h"

#include <algorithm>

namespace {

// Without -T, inputs from this size on are expanded on every core; below it the threads' start
// and the chunks' joins cost about what they gain (measured on text streams of 4 to 32 MiB: every
// core lost at 8 MiB, drew even at 16 and gained at 32).
constexpr int64_t default_threads_from = int64_t{16} << 20;

// Threads past the cores the process may run on would only take memory: -T is held to them.
int thread_count(const Run& run) {
    const RunSettings& settings = run.settings;
    if (settings.threads > 0) return std::min(settings.threads, usable_cores());
    if (settings.threads == 0) return usable_cores();
    FileStatus status;
    if (read_input_status(run.input, &status) != 0 || !is_regular_file(status)) return 1;
    return status.size >= default_threads_from ? usable_cores() : 1;
}

void* start_expander(void* threads) {
    return parallel_expander_start(*static_cast<int*>(threads), 0);
}

}  // namespace

bool expands_on_threads(Run& run) {
    if (run.settings.recover) return false;
    const int threads = thread_count(run);
    if (threads <= 1) return false;
    if (run.expander == nullptr) {
        // The workers take no signal: the interrupt reaches this thread, where the run's steps
        // hold it while they make a record the handler reads.
        int wanted = threads;
        run.expander =
            static_cast<ParallelExpander*>(call_with_signals_blocked(start_expander, &wanted));
    }
    // No thread to be had (a process limit): the single decoder gives the same result.
    return run.expander != nullptr;
}

bool expand_on_threads(Run& run, DecoderContext& d) {
    EngineInput input;
    input.run = &run;
    input.parts = nullptr;
    input.reading_at = input_at_begin(input.at, run);
    const ParallelIo io = engine_io(input);
    const ParallelOutcome outcome = parallel_expand(run.expander, d.reader.params, d.reader, io);
    if (input.reading_at) input_at_end(input.at);
    if (outcome.result == codec_needs_room) output_failure(run);
    const StreamParams params = d.reader.params;
    d.reader = outcome.end_reader;
    d.reader.params = params;
    d.stage = outcome.end_stage;
    stream_flush(run.output);
    if (run.output.error) output_failure(run);
    return outcome.result == codec_damaged;
}
