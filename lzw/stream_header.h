// The header of a compressed stream: its constants, writing it and reading and testing it.
#pragma once

#include "lzw/code_stream.h"

#include <cstdint>

constexpr uint8_t magic_first = 0x1F;
constexpr uint8_t magic_second = 0x9D;
constexpr uint8_t flag_block_mode = 0x80;
constexpr uint8_t flag_saved_char = 0x20;
constexpr uint8_t flag_bits_mask = 0x1F;
// The widest code a header may declare for this program to expand the stream: every width the
// format has, though morvek writes at most largest_bits.
constexpr int16_t header_width_limit = largest_read_bits;

enum HeaderVerdict {
    header_ok,
    header_not_compressed,   // first or second magic byte wrong (or missing)
    header_too_wide,         // declares more bits than header_width_limit
};

struct StreamHeader {
    uint8_t flags;
    int saved_char;   // the saved extension character, -1 when the flag is clear (or it is missing)
};

// Writes the header for stream_params to the current output, with ext_char saved when it is not 0.
// Ends the run through output_failure when it cannot be written.
void write_stream_header(uint8_t ext_char);


// Reads the magic bytes, the flags byte and, when flagged, the saved character. A missing flags
// byte reads as all bits set. Unless the magic is wrong, stream_params takes the header's width,
// block mode and code ceiling, also when the width is refused.
HeaderVerdict read_stream_header(StreamHeader* header);
