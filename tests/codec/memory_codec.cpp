// In-process compression and expansion between memory buffers, for the unit tests.
#include "tests/codec/memory_codec.h"

#include <algorithm>

namespace memory_codec {

EncoderContext& encoder() {
    static EncoderContext e;
    return e;
}

// One object serves the whole process, so a test can copy its reader.read_buffer before a stream
// and know what that stream starts from.
DecoderContext& decoder() {
    static DecoderContext d;
    return d;
}

// Does not call encoder_start_run itself, so repeated calls on the same e continue one run.
// Returns no bytes when encoder_begin_stream does not accept the settings.
Bytes compress_with(EncoderContext& e, const Bytes& input, const EncoderSettings& settings,
                    size_t in_chunk, size_t out_chunk) {
    Bytes out;
    if (encoder_begin_stream(e, settings) != codec_done) return out;
    const uint8_t* next = input.data();
    const uint8_t* const end = input.data() + input.size();
    for (;;) {
        // Measuring against what is left keeps the default SIZE_MAX from overflowing the pointer.
        // Ten bytes with in_chunk 4 give pieces of 4, 4 and 2 if each is used up, and only the
        // last is flagged as the end; empty input is flagged at once.
        const uint8_t* piece_end = next + std::min(in_chunk, static_cast<size_t>(end - next));
        CodecResult result = encoder_step(e, &next, piece_end, piece_end == end);
        // The output is taken in pieces too; the encoder must wait for all of it.
        const uint8_t* data;
        for (size_t n; (n = encoder_output(e, &data)) != 0;) {
            size_t take = std::min(n, out_chunk);
            out.insert(out.end(), data, data + take);
            encoder_output_taken(e, take);
        }
        // Tested after the drain, so the stream's last bytes are already in out.
        if (result == codec_done) return out;
    }
}

Bytes compress(const Bytes& input, int maxbits, bool block_mode) {
    encoder_start_run(encoder());
    return compress_with(encoder(), input,
                         {static_cast<int16_t>(maxbits), block_mode, false, false, 0});
}

Expanded expand_with(DecoderContext& d, const Bytes& stream, size_t in_chunk, size_t out_chunk,
                     bool no_header, int maxbits, bool block_mode) {
    Expanded got = {{}, -1};
    decoder_begin_stream(d, no_header, maxbits, block_mode);
    const uint8_t* next = stream.data();
    const uint8_t* const end = stream.data() + stream.size();
    for (;;) {
        const uint8_t* piece_end = next + std::min(in_chunk, static_cast<size_t>(end - next));
        CodecResult result = decoder_step(d, &next, piece_end, piece_end == end);
        const uint8_t* data;
        // Output is taken once per step, not drained as in compress_with, so the decoder is
        // stepped again with bytes still waiting.
        size_t n = decoder_output(d, &data);
        size_t take = std::min(n, out_chunk);
        got.bytes.insert(got.bytes.end(), data, data + take);
        decoder_output_taken(d, take);
        if (result == codec_needs_input || result == codec_needs_room) continue;
        // Damaged streams are drained too, since the bytes decoded before the damage are part of
        // the result. Any other verdict returns with result still -1.
        if (result == codec_done || result == codec_damaged) {
            // What is left waits to be taken, a piece at a time.
            for (; (n = decoder_output(d, &data)) != 0;) {
                take = std::min(n, out_chunk);
                got.bytes.insert(got.bytes.end(), data, data + take);
                decoder_output_taken(d, take);
            }
            got.result = result;
        }
        return got;
    }
}

Expanded expand(const Bytes& stream) {
    return expand_with(decoder(), stream);
}

}  // namespace memory_codec
