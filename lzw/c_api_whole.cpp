// The calls of the C interface that do a whole stream at once (morvek_compress, morvek_decompress,
// morvek_decompressed_size) and the bound on a stream's size, built on the streaming calls alone.
#include "morvek.h"

#include <cstdint>

namespace {

// The widths a stream may have.
constexpr int narrowest = 9;
constexpr int widest = 16;

// Expands without room of the caller's: the view shows each piece in the decoder's window, and it
// is only counted.
morvek_result count_expansion(morvek_decoder* d, const void* src, size_t src_size,
                              unsigned long long* size) {
    morvek_input in = {src, src_size, 0, 1};
    morvek_result r;
    *size = 0;
    do {
        const void* view;
        size_t shown;
        r = morvek_decode_view(d, &in, &view, &shown);
        *size += shown;
    } while (r == MORVEK_NEEDS_ROOM);
    return r;
}

}  // namespace

extern "C" {

size_t morvek_compress_bound(size_t size, int maxbits) {
    if (maxbits < narrowest || maxbits > widest) return 0;
    // Every code stands for at least one input byte, and so does every entry added; block mode's
    // reset code comes only on a full dictionary, so at most once per 2^maxbits - 257 bytes. Codes
    // are at most maxbits wide, but 10 at 9 bits: the width still steps once the 9-bit dictionary
    // is full. Each reset and each widening pads the group under way, by at most its width, and
    // there are width - 8 of them per dictionary filled. Then the header and the last group's odd
    // byte.
    using wide_count = unsigned __int128;
    const unsigned width = maxbits == narrowest ? narrowest + 1 : static_cast<unsigned>(maxbits);
    const wide_count n = size;
    const wide_count resets = n / ((wide_count{1} << maxbits) - 257);
    const wide_count code_bytes = ((n + resets) * width + 7) / 8;
    const wide_count padding = (resets + 1) * ((width - 8) * width);
    const wide_count bound = 3 + code_bytes + padding + 1;
    return bound > SIZE_MAX ? 0 : static_cast<size_t>(bound);
}

morvek_result morvek_compress(void* dst, size_t dst_size, size_t* written, const void* src,
                              size_t src_size, const morvek_encoder_settings* settings) {
    if (written == nullptr) return MORVEK_BAD_PARAMETERS;
    *written = 0;
    morvek_encoder_settings defaults;
    if (settings == nullptr) {
        morvek_encoder_defaults(&defaults);
        settings = &defaults;
    }
    morvek_encoder* e = morvek_encoder_create();
    if (e == nullptr) return MORVEK_NO_MEMORY;
    morvek_result r = morvek_encode_begin(e, settings);
    if (r == MORVEK_DONE) {
        morvek_input in = {src, src_size, 0, 1};
        morvek_output out = {dst, dst_size, 0};
        r = morvek_encode(e, &in, &out);
        *written = out.pos;
    }
    morvek_encoder_free(e);
    return r;
}

morvek_result morvek_decompress(void* dst, size_t dst_size, size_t* written, const void* src,
                                size_t src_size) {
    if (written == nullptr) return MORVEK_BAD_PARAMETERS;
    *written = 0;
    morvek_decoder* d = morvek_decoder_create();
    if (d == nullptr) return MORVEK_NO_MEMORY;
    morvek_decode_begin(d, 0, 0, 0);
    morvek_input in = {src, src_size, 0, 1};
    morvek_output out = {dst, dst_size, 0};
    morvek_result r = morvek_decode(d, &in, &out);
    *written = out.pos;
    if (r == MORVEK_DONE && morvek_decoder_cut_short(d)) r = MORVEK_CUT_SHORT;
    morvek_decoder_free(d);
    return r;
}

morvek_result morvek_decompressed_size(const void* src, size_t src_size, unsigned long long* size) {
    if (size == nullptr) return MORVEK_BAD_PARAMETERS;
    *size = 0;
    morvek_decoder* d = morvek_decoder_create();
    if (d == nullptr) return MORVEK_NO_MEMORY;
    morvek_decode_begin(d, 0, 0, 0);
    morvek_result r = count_expansion(d, src, src_size, size);
    if (r == MORVEK_DONE && morvek_decoder_cut_short(d)) r = MORVEK_CUT_SHORT;
    morvek_decoder_free(d);
    return r;
}

}  // extern "C"
