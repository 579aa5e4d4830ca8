// The ends a writer can give code data. The writer puts out every whole group as it fills, a group
// ended early by a width change or a reset code padded to its full width, and at the end of its
// input the codes of the last group in as few bytes as hold them, the bits above the last code
// zero. Its last code is the final match, so a reset code is never last.
#include "lzw/stream/stream_end.h"

bool possible_stream_end(const StreamEnd& end) {
    if (end.width == 0) return true;
    if (end.ended_by_reset) return false;
    if (end.bytes == end.width) return true;
    if (end.ended_early) return false;
    const int codes = 8 * end.bytes / end.width;
    if (codes == 0 || (codes * end.width + 7) / 8 != end.bytes) return false;
    const int used = codes * end.width - 8 * (end.bytes - 1);
    return used == 8 || (end.last_byte >> used) == 0;
}

StreamEnd observed_stream_end(const CodeReader& r) {
    StreamEnd end = {};
    end.ended_by_reset = r.end_after_reset;
    end.ended_early = r.end_after_reset;
    if (r.last_group_bytes == 0) {
        // A whole group, or none: a writer may end a stream so unless a reset code ended it.
        end.width = end.bytes = r.state.code_width;
        return end;
    }
    end.width = r.last_group_width;
    end.bytes = r.last_group_bytes;
    end.last_byte = r.read_buffer[r.last_group_bytes - 1];
    // The reader has made the width step for the read that found the end: a width that moved
    // means the group ended on a width change, and a writer would have written it whole.
    end.ended_early = end.ended_early || r.state.code_width != r.last_group_width;
    return end;
}
