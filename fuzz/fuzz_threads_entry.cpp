// fuzz_threads_one: code data, with resets or without, expanded by the single decoder and by the
// threaded engine must agree in every byte, in damage and in how the data ends.
#include "fuzz/fuzz_entries.h"

#include "lzw/encode/encoder.h"
#include "lzw/decode/parallel_expand.h"
#include "tests/support/parallel_check.h"

#include <memory>
#include <vector>

namespace {

constexpr int widths[4] = {9, 10, 12, 16};

// Compressed by a fresh encoder: code data at maxbits.
std::vector<uint8_t> code_data_of(const std::vector<uint8_t>& input, int maxbits, bool block_mode) {
    static std::unique_ptr<EncoderContext> context(new EncoderContext());
    EncoderContext& e = *context;
    encoder_start_run(e);
    encoder_begin_stream(e, {static_cast<int16_t>(maxbits), block_mode, true, false, 0});
    std::vector<uint8_t> out;
    const uint8_t* next = input.data();
    for (;;) {
        const CodecResult r = encoder_step(e, &next, input.data() + input.size(), true);
        const uint8_t* data;
        const size_t n = encoder_output(e, &data);
        out.insert(out.end(), data, data + n);
        encoder_output_taken(e, n);
        if (r == codec_done) return out;
    }
}

}  // namespace

const char* fuzz_threads_one(const uint8_t* data, size_t size) {
    if (size < 2) return nullptr;
    const uint8_t settings = data[0];
    const int maxbits = widths[settings & 3];
    const size_t chunk = size_t{256} << ((settings >> 2) & 7);
    const bool block_mode = (settings & 0x40) == 0;
    std::vector<uint8_t> code;
    if ((settings & 0x20) == 0) {
        code.assign(data + 1, data + size);
    } else {
        // A stream made from the rest, tiled with noise so that block mode resets often, then
        // damaged by the edits the second byte counts (three bytes each: place, place, bits).
        const size_t edits = data[1] & 7;
        const size_t body = 2 + 3 * edits;
        if (size <= body) return nullptr;
        std::vector<uint8_t> input;
        uint32_t noise = 1;
        while (input.size() < (size_t{48} << 10)) {
            input.insert(input.end(), data + body, data + size);
            for (int k = 0; k < 1024; ++k) {
                noise = noise * 1103515245u + 12345u;
                input.push_back(static_cast<uint8_t>(noise >> 16));
            }
        }
        code = code_data_of(input, maxbits, block_mode);
        for (size_t k = 0; k < edits && !code.empty(); ++k) {
            const uint8_t* edit = data + 2 + 3 * k;
            const size_t at = (static_cast<size_t>(edit[0]) << 8 | edit[1]) * code.size() >> 16;
            if (edit[2] == 0)
                code.resize(at);
            else
                code[at] ^= edit[2];
        }
    }
    static ParallelExpander* px = parallel_expander_start(4, 0);
    static size_t px_chunk = 0;
    if (px_chunk != chunk) {
        parallel_expander_stop(px);
        px = parallel_expander_start(4, chunk);
        px_chunk = chunk;
    }
    const ExpansionSeen want = expand_serially(code, maxbits, block_mode);
    // Reads by the main thread of two sizes, and the workers' own reads at offsets.
    for (size_t piece : {size_t{333}, size_t{1} << 16, size_t{0}})
        if (const char* difference = expansion_difference(
                want, expand_in_parallel(px, code, maxbits, piece, block_mode)))
            return difference;
    return nullptr;
}
