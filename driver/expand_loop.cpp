// Expansion of the current input: its header, and the read-code-write loop.
#include "driver/codec_loop.h"

#include "driver/abrupt_end.h"
#include "driver/expand_threads.h"
#include "lzw/decode/decoder.h"
#include "lzw/stream/stream_end.h"
#include "platform/stream.h"

DecoderContext& input_decoder(Run& run) {
    return *run.decoder;
}

void hand_over_output(Run& run, DecoderContext& d) {
    const uint8_t* data;
    size_t n = decoder_output(d, &data);
    if (n == 0) return;
    decoder_output_taken(d, n);
    if (!stream_hand_over(run.output, data, n)) output_failure(run);
}

bool input_end_possible(const Run& run) {
    return possible_stream_end(observed_stream_end(run.decoder->reader));
}

// Header and stream share one loop because each call writes the read position back to in.next, so
// decoding the stream goes on at the byte where the header stopped.
CodecResult run_decoder(Run& run, DecoderContext& d, DecodeGoal goal) {
    Stream& in = run.input;
    bool last = false;
    for (;;) {
        const uint8_t* next = in.next;
        const CodecResult result = goal == decode_header
                                       ? decoder_read_header(d, &next, in.end, last)
                                       : decoder_step(d, &next, in.end, last);
        in.next = const_cast<uint8_t*>(next);
        // Output goes when the window is full, so that writes stay large.
        if (result == codec_needs_room) {
            hand_over_output(run, d);
        } else if (result == codec_needs_input) {
            // A read error also counts as the end here, so callers must look at run.input.error
            // afterwards. The decoder is stepped once more with last set, to finish what it still
            // holds.
            if (!refill_input(run)) last = true;
        } else {
            hand_over_output(run, d);
            return result;
        }
        // Since last is local, the call that goes on from here starts with it false and learns of
        // the end again from a failed refill.
        if (goal == decode_recovering && d.has_kept) {
            hand_over_output(run, d);
            return codec_needs_input;
        }
    }
}

HeaderVerdict read_input_header(Run& run, StreamHeader* header) {
    DecoderContext& d = *run.decoder;
    // Width and mode are passed as zero and false because the header supplies them. The decoder is
    // left ready for expand_current_input, which begins a stream itself only when there is no
    // header.
    decoder_begin_stream(d, false, 0, false);
    const CodecResult result = run_decoder(run, d, decode_header);
    *header = d.header;
    if (result == codec_done) return header_ok;
    return result == codec_too_wide ? header_too_wide : header_not_compressed;
}

int input_header_bits(const Run& run) {
    return run.decoder->reader.params.maxbits;
}

DecodeResult expand_current_input(Run& run) {
    DecoderContext& d = *run.decoder;
    // The command line keeps a headerless width within what the decoder takes.
    if (run.codec_settings.no_header)
        decoder_begin_stream(d, true, run.stream_params.maxbits, run.stream_params.block_mode != 0);
    if (expands_on_threads(run))
        return expand_on_threads(run, d) ? decode_damaged : decode_complete;
    const CodecResult result = run_decoder(run, d, decode_stream);
    // Flushed after damage too, so the bytes expanded before it reach the output and a late write
    // failure still ends the run.
    stream_flush(run.output);
    if (run.output.error) output_failure(run);
    return result == codec_damaged ? decode_damaged : decode_complete;
}
