// Expansion of the current input: its header, and the read-code-write loop.
#include "driver/codec_loop.h"

#include "driver/command_line.h"
#include "driver/expand_threads.h"
#include "lzw/decoder.h"
#include "lzw/stream_end.h"
#include "platform/stream.h"

namespace {

// Zeroed, as the decoder wants its context at the start of a run. Its window and tables are
// static, like the stream buffers: pages a stream does not reach are never touched.
DecoderContext run_decoder;

}  // namespace

DecoderContext& input_decoder() {
    return run_decoder;
}

void hand_over_output(DecoderContext& d) {
    const uint8_t* data;
    size_t n = decoder_output(d, &data);
    if (n == 0) return;
    decoder_output_taken(d, n);
    if (!stream_hand_over(current_output, data, n)) output_failure();
}

bool input_end_possible() {
    return possible_stream_end(observed_stream_end(run_decoder.reader));
}

HeaderVerdict read_input_header(StreamHeader* header) {
    DecoderContext& d = run_decoder;
    decoder_begin_stream(d, false, 0, false);
    Stream& in = current_input;
    bool last = false;
    for (;;) {
        const uint8_t* next = in.next;
        CodecResult result = decoder_read_header(d, &next, in.end, last);
        in.next = const_cast<uint8_t*>(next);
        if (result == codec_needs_input) {
            if (!stream_refill(in)) last = true;
            continue;
        }
        *header = d.header;
        if (result == codec_done) return header_ok;
        return result == codec_too_wide ? header_too_wide : header_not_compressed;
    }
}

int input_header_bits() {
    return run_decoder.reader.params.maxbits;
}

DecodeResult expand_current_input() {
    DecoderContext& d = run_decoder;
    // The command line keeps a headerless width within what the decoder takes.
    if (codec_settings.no_header)
        decoder_begin_stream(d, true, stream_params.maxbits, stream_params.block_mode != 0);
    if (expands_on_threads()) return expand_on_threads(d);
    Stream& in = current_input;
    bool last = false;
    CodecResult result;
    for (;;) {
        const uint8_t* next = in.next;
        result = decoder_step(d, &next, in.end, last);
        in.next = const_cast<uint8_t*>(next);
        if (result != codec_needs_input && result != codec_needs_room) break;
        // Output goes when the window is full, so that writes stay large.
        if (result == codec_needs_room) hand_over_output(d);
        if (result == codec_needs_input && !stream_refill(in)) last = true;
    }
    hand_over_output(d);
    stream_flush(current_output);
    if (current_output.error) output_failure();
    return result == codec_damaged ? decode_damaged : decode_complete;
}
