// The stream header: made before the encoder's codes, read and tested before the decoder's.
#include "lzw/stream/stream_header.h"

size_t make_stream_header(const StreamParams& params, uint8_t ext_char, uint8_t* out) {
    out[0] = magic_first;
    out[1] = magic_second;
    // 12 bits in block mode with a saved character give 0x0C | 0x80 | 0x20 = 0xAC.
    out[2] = static_cast<uint8_t>(params.maxbits | params.block_mode |
                                  (ext_char != 0 ? flag_saved_char : 0));
    // Stored even when ext_char is 0, so out needs room for four bytes though the length returned
    // is 3.
    out[3] = ext_char;
    return ext_char != 0 ? 4 : 3;
}

HeaderVerdict read_stream_header(const uint8_t* bytes, size_t count, bool last,
                                 StreamHeader* header, StreamParams* params, size_t* used) {
    header->flags = 0;
    header->saved_char = -1;
    *used = 0;
    // A byte past count reads as -1, which matches neither magic byte.
    auto byte = [&](size_t k) { return k < count ? static_cast<int>(bytes[k]) : -1; };
    // Each byte is judged only once the ones before it are right.
    if (count < 1 && !last) return header_incomplete;
    *used = count < 1 ? 0 : 1;
    if (byte(0) != magic_first) return header_not_compressed;
    if (count < 2 && !last) return header_incomplete;
    *used = count < 2 ? count : 2;
    if (byte(1) != magic_second) return header_not_compressed;
    if (count < 3 && !last) return header_incomplete;
    // With last set and no flags byte, -1 becomes 0xFF: the width is then 31, giving
    // header_too_wide, and saved_char stays -1.
    int flags = byte(2) & 0xFF;
    // Returning here leaves params untouched; the next call must pass the bytes from the first
    // magic byte again.
    if ((flags & flag_saved_char) && count < 4 && !last) return header_incomplete;
    *used = count < 3 ? count : 3;
    header->flags = static_cast<uint8_t>(flags);
    if (flags & flag_saved_char) {
        header->saved_char = byte(3);
        if (count >= 4) *used = 4;
    }
    params->block_mode = static_cast<uint8_t>(flags & flag_block_mode);
    params->maxbits = static_cast<int16_t>(flags & flag_bits_mask);
    set_code_ceiling(*params);
    return params->maxbits > header_width_limit ? header_too_wide : header_ok;
}
