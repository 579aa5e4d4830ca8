// Reading and testing the header of a compressed stream on the current input.
#pragma once

#include <cstdint>

constexpr int header_ok = 0;
constexpr int header_not_compressed = 1;   // first or second magic byte wrong (or missing)
constexpr int header_too_wide = 2;         // declares more bits than this program reads (16)

struct StreamHeader {
    uint8_t flags;
    int saved_char;   // the saved extension character, -1 when the flag is clear (or it is missing)
};

// Reads the magic bytes, the flags byte and, when flagged, the saved character. A missing flags
// byte reads as all bits set. Unless the magic is wrong, stream_params takes the header's width,
// block mode and code ceiling, also when the width is refused.
int read_stream_header(StreamHeader* header);
