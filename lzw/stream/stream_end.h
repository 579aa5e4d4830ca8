// Which ends of code data a writer of this format can produce, so that a stream cut short can be
// told from a complete one. The format has no end marker; only the last group's shape tells.
#pragma once

#include "lzw/stream/code_stream.h"

#include <cstdint>

// The last group the reader took codes from, as it stood when the next read found no more bytes.
struct StreamEnd {
    int width;          // its code width (0: no code data, where a caller has nothing to read)
    int bytes;          // the bytes it had (1 to width)
    uint8_t last_byte;  // the last of them
    // The reader would have started a new group after the group's last code even with more data: a
    // width change or a reset code ended it, and the writer then wrote it whole.
    bool ended_early;
    bool ended_by_reset;  // its last code was the reset code
};

// True when a writer can end a stream so. Whole groups (full, or padded after a width change) may
// end a stream; a reset code may not, since the writer always writes one more code after it. A
// shorter last group holds m codes (1 to 7) in exactly ceil(m * width / 8) bytes, with zero bits
// above its last code, and no width change after it (that group would have been written whole).
bool possible_stream_end(const StreamEnd& end);

// The end of the stream reader r has just read to its end (read_code gave -1).
StreamEnd observed_stream_end(const CodeReader& r);
