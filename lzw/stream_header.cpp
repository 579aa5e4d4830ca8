// The stream header: written before the encoder's codes, read and tested before the decoder's.
#include "lzw/stream_header.h"

#include "lzw/codec_host.h"
#include "lzw/code_stream.h"
#include "platform/stream.h"

void write_stream_header(uint8_t ext_char) {
    uint8_t header[4] = {magic_first, magic_second,
                         static_cast<uint8_t>(stream_params.maxbits | stream_params.block_mode |
                                              (ext_char != 0 ? flag_saved_char : 0)),
                         ext_char};
    stream_write_block(current_output, header, ext_char != 0 ? 4 : 3);
    if (current_output.error) output_failure();
}

HeaderVerdict read_stream_header(StreamHeader* header) {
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
    return stream_params.maxbits > header_width_limit ? header_too_wide : header_ok;
}
