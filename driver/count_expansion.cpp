// Expansion that only counts: the decoder writes into a memory output of no room that drops what
// it is given and counts it, so that nothing is written anywhere and nothing grows with the data.
#include "driver/count_expansion.h"

#include "driver/codec_loop.h"
#include "platform/stream.h"

ExpansionCount count_expansion(Run& run) {
    bind_output_memory(run.output, nullptr, 0, true);
    DecodeResult decoded = expand_current_input(run);
    ExpansionCount count = {0, run.output.transferred, decoded == decode_damaged,
                            decoded == decode_complete && !input_end_possible(run)};
    // Damage stops the decoder early, and the size listed is the whole input's all the same.
    run.input.next = run.input.end;
    while (!run.input.error && stream_refill(run.input)) run.input.next = run.input.end;
    count.compressed = run.input.transferred;
    bind_output_descriptor(run.output, 1);
    return count;
}
