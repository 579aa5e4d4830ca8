// The header of a compressed stream: its constants, making it and reading and testing it.
#pragma once

#include "lzw/stream/code_stream.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t magic_first = 0x1F;
constexpr uint8_t magic_second = 0x9D;
constexpr uint8_t flag_block_mode = 0x80;
constexpr uint8_t flag_saved_char = 0x20;
constexpr uint8_t flag_bits_mask = 0x1F;
// The widest code a header may declare for this program to expand the stream: every width the
// format has, though morvek writes at most largest_bits.
constexpr int16_t header_width_limit = largest_read_bits;
constexpr size_t longest_header = 4;

enum HeaderVerdict {
    header_ok,
    header_not_compressed,  // first or second magic byte wrong (or missing)
    header_too_wide,        // declares more bits than header_width_limit
    header_incomplete,      // more bytes are needed and may still come
};

struct StreamHeader {
    uint8_t flags;
    int saved_char;  // the saved extension character, -1 when the flag is clear (or it is missing)
};

// The header for params with ext_char saved when it is not 0, into out; returns its length.
size_t make_stream_header(const StreamParams& params, uint8_t ext_char, uint8_t* out);

// Tests the header in bytes[0, count): the magic bytes, the flags byte and, when flagged, the
// saved character. With `last`, nothing follows the bytes, and a missing flags byte reads as all
// bits set; otherwise a header cut short is header_incomplete. *used gets the bytes it takes (a
// wrong first magic byte is the only one read). Unless the magic is wrong, params take the
// header's width, block mode and code ceiling, also when the width is refused.
HeaderVerdict read_stream_header(const uint8_t* bytes, size_t count, bool last,
                                 StreamHeader* header, StreamParams* params, size_t* used);
