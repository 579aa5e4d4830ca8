// The driver's side of threaded compression: the input (every operand of a joined stream in turn)
// and the output handed to the codec's threaded engine.
#include "driver/compress_threads.h"

#include "driver/command_line.h"
#include "driver/run_modes.h"
#include "lzw/parallel_compress.h"
#include "platform/cores.h"
#include "platform/stream.h"
#include "platform/thread_signals.h"

#include <algorithm>

namespace {

ParallelCompressor* run_compressor = nullptr;

size_t read_input(void*, const uint8_t** data) {
    Stream& in = current_input;
    // Read errors end the input like its end; the caller reports them afterwards. Several
    // operands joined into one stream go on with the next when one ends.
    while (in.next == in.end)
        if (!stream_refill(in) && !next_input_part()) return 0;
    *data = in.next;
    const size_t n = static_cast<size_t>(in.end - in.next);
    in.next = in.end;
    return n;
}

bool write_output(void*, const uint8_t* data, size_t n) {
    return stream_hand_over(current_output, data, n);
}

void* start_compressor(void* threads) {
    return parallel_compressor_start(*static_cast<int*>(threads), 0);
}

}  // namespace

bool compresses_on_threads() {
    // Any -T, 1 included, writes the pieced stream, so that the stream never depends on the
    // thread count; without -T the single encoder writes the stream it always wrote.
    return stream_params.block_mode != 0 && settings.threads >= 0;
}

void compress_on_threads(const EncoderSettings& wanted, int64_t* input_tally,
                         int64_t* output_tally) {
    if (run_compressor == nullptr) {
        // The workers take no signal, as in threaded expansion.
        // No more than the cores the process may run on: more would only take memory.
        int threads = settings.threads == 0 ? usable_cores()
                                            : std::min(settings.threads, usable_cores());
        run_compressor =
            static_cast<ParallelCompressor*>(call_with_signals_blocked(start_compressor, &threads));
    }
    const ParallelIo io = {read_input, write_output, nullptr, nullptr};
    const CompressOutcome outcome = parallel_compress(run_compressor, wanted, io);
    if (!outcome.written) output_failure();
    stream_flush(current_output);
    if (current_output.error) output_failure();
    *input_tally = outcome.input_tally;
    *output_tally = outcome.output_tally;
}
