// The driver's side of threaded compression: the input (every operand of a joined stream in turn)
// and the output handed to the codec's threaded engine.
#include "driver/compress_threads.h"

#include "driver/abrupt_end.h"
#include "driver/input_at.h"
#include "lzw/encode/parallel_compress.h"
#include "platform/cores.h"
#include "platform/stream.h"
#include "platform/thread_signals.h"

#include <algorithm>
#include <cerrno>

namespace {

void* start_compressor(void* threads) {
    return parallel_compressor_start(*static_cast<int*>(threads), 0);
}

}  // namespace

bool compresses_on_threads(const Run& run) {
    // Any -T, 1 included, writes the pieced stream, so that the stream never depends on the
    // thread count; without -T the single encoder writes the stream it always wrote.
    return run.stream_params.block_mode != 0 && run.settings.threads >= 0;
}

void compress_on_threads(Run& run, const EncoderSettings& wanted, const InputParts* parts,
                         int64_t* input_tally, int64_t* output_tally) {
    const RunSettings& settings = run.settings;
    if (run.compressor == nullptr) {
        // The workers take no signal, as in threaded expansion.
        // No more than the cores the process may run on: more would only take memory.
        int threads =
            settings.threads == 0 ? usable_cores() : std::min(settings.threads, usable_cores());
        run.compressor =
            static_cast<ParallelCompressor*>(call_with_signals_blocked(start_compressor, &threads));
        // No thread to be had (a process limit): the pieced stream asked for cannot be made.
        if (run.compressor == nullptr) threads_failure(run, EAGAIN);
    }
    EngineInput input;
    input.run = &run;
    input.parts = parts;
    input.reading_at = input_at_begin(input.at, run) && parts == nullptr;
    const ParallelIo io = engine_io(input);
    const CompressOutcome outcome = parallel_compress(run.compressor, wanted, io);
    if (input.reading_at) input_at_end(input.at);
    if (!outcome.written) output_failure(run);
    stream_flush(run.output);
    if (run.output.error) output_failure(run);
    *input_tally = outcome.input_tally;
    *output_tally = outcome.output_tally;
}
