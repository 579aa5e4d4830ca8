// Expansion that only counts: the decoder writes into a memory output of no room that drops what
// it is given and counts it, so that nothing is written anywhere and nothing grows with the data.
#include "driver/count_expansion.h"

#include "driver/codec_loop.h"
#include "platform/stream.h"

ExpansionCount count_expansion(Run& run) {
    bind_output_memory(nullptr, 0, true);
    DecodeResult decoded = expand_current_input(run);
    ExpansionCount count = {0, current_output.transferred, decoded == decode_damaged,
                            decoded == decode_complete && !input_end_possible()};
    // Damage stops the decoder early, and the size listed is the whole input's all the same.
    current_input.next = current_input.end;
    while (!current_input.error && stream_refill(current_input))
        current_input.next = current_input.end;
    count.compressed = current_input.transferred;
    bind_output_descriptor(1);
    return count;
}
