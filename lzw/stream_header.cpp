// Header test shared by filter-mode and named-file expansion.
#include "lzw/stream_header.h"

#include "lzw/code_stream.h"
#include "platform/stream.h"

int read_stream_header(StreamHeader* header) {
    header->flags = 0;
    header->saved_char = -1;
    // The second byte is read only when the first one is right.
    if (stream_get_byte(current_input) != magic_first) return header_not_compressed;
    if (stream_get_byte(current_input) != magic_second) return header_not_compressed;
    int flags = stream_get_byte(current_input) & 0xFF;
    header->flags = static_cast<uint8_t>(flags);
    if (flags & flag_saved_char) header->saved_char = stream_get_byte(current_input);
    stream_params.block_mode = static_cast<uint8_t>(flags & flag_block_mode);
    stream_params.maxbits = static_cast<int16_t>(flags & flag_bits_mask);
    set_code_ceiling();
    return stream_params.maxbits > largest_read_bits ? header_too_wide : header_ok;
}
