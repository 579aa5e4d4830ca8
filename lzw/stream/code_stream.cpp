// The code channel. Codes are packed least significant bit first into groups of eight codes of one
// width; a group that ends early (after a width change or a reset code) is still written whole, and
// the reader throws away the rest of such a group. The reader refills a whole group at a time, so
// writer and reader stay in step without any marker in the data.
#include "lzw/stream/code_stream.h"

void set_code_ceiling(StreamParams& params) {
    // Header widths reach 31; only 0-16 are ever used, but keep the shift defined.
    int bits = params.maxbits & 0x1F;
    params.code_ceiling = bits > largest_read_bits ? 0 : static_cast<int32_t>(1 << bits);
}

void widen_code(const StreamParams& params, CodeState& state) {
    state.code_width = static_cast<int16_t>(state.code_width + 1);
    if (state.code_width == params.maxbits)
        state.width_limit = params.code_ceiling;
    else
        state.width_limit = (1 << state.code_width) - 1;
}

void write_code(CodeWriter& w, int16_t code) {
    if (code >= 0) {
        put_code(w, static_cast<uint32_t>(code));
        return;
    }
    int count = (w.bit_offset + 7) / 8;
    if (w.bit_offset > 0) put_bytes(w, w.group_buffer, static_cast<size_t>(count));
    w.output_tally += count;
    w.bit_offset = 0;
}

// A full group goes out whole; a width change or a reset then ends the group early, padding it to
// its full width with whatever the buffer holds past the last code.
void end_code_group(CodeWriter& w) {
    CodeState& cs = w.state;
    if (w.bit_offset == 8 * cs.code_width) {
        w.output_tally += cs.code_width;
        put_bytes(w, w.group_buffer, static_cast<size_t>(cs.code_width));
        w.bit_offset = 0;
    }
    if (cs.next_code > cs.width_limit || cs.reset_pending > 0) {
        if (w.bit_offset > 0) {
            put_bytes(w, w.group_buffer, static_cast<size_t>(cs.code_width));
            w.output_tally += cs.code_width;
        }
        w.bit_offset = 0;
        if (cs.reset_pending) {
            cs.code_width = first_width;
            cs.width_limit = first_width_limit;
            cs.reset_pending = 0;
        } else {
            widen_code(w.params, cs);
        }
    }
}

int32_t read_code(CodeReader& r) {
    return get_code(r);
}

void drop_read_group(CodeReader& r) {
    r.read_offset = 0;
    r.read_limit = 0;
    r.staged_count = 0;
}

namespace {

// The group's n bytes (at most its width) into read_buffer; only those are replaced, the rest
// keeps what earlier reads left there. The first code is taken whatever read_limit says, so a
// single byte still yields one code; read_limit then governs only the codes after it.
GroupRead take_group(CodeReader& r, const uint8_t* bytes, size_t n) {
    r.read_limit = static_cast<int16_t>(n);
    // With no bytes the input may be no buffer at all, which memcpy must not see.
    if (n == 0) return group_none;
    std::memcpy(r.read_buffer, bytes, n);
    r.read_offset = 0;
    r.read_limit = static_cast<int16_t>(8 * static_cast<int>(n) - (r.state.code_width - 1));
    return group_read;
}

// A group not all at hand: the end of the data, or its first bytes to keep for later input. Apart
// from the whole-group path, so that the path taken for nearly every group saves no registers.
// A last group shorter than its width is noted here, off the whole-group path, for the record of
// the data's end (lzw/stream/stream_end).
[[gnu::noinline]] GroupRead read_short_group(CodeReader& r, size_t have) {
    const uint8_t* bytes = r.next;
    r.next += have;
    if (r.last) {
        if (have != 0) {
            r.last_group_width = r.state.code_width;
            r.last_group_bytes = static_cast<int16_t>(have);
        }
        return take_group(r, bytes, have);
    }
    // The rest comes with later input (finish_staged_group); no code is read before.
    if (have != 0) std::memcpy(r.staged, bytes, have);
    r.staged_count = static_cast<uint8_t>(have);
    r.read_limit = 0;
    return group_short;
}

}  // namespace

GroupRead start_read_group(CodeReader& r) {
    CodeState& cs = r.state;
    // Made once per group: afterwards next_code is within the limit and no reset is pending.
    if (cs.next_code > cs.width_limit) widen_code(r.params, cs);
    if (cs.reset_pending > 0) {
        cs.code_width = first_width;
        cs.width_limit = first_width_limit;
        cs.reset_pending = 0;
    }
    const size_t width = static_cast<size_t>(cs.code_width);
    const size_t have = static_cast<size_t>(r.end - r.next);
    if (have >= width) {
        // The whole group is at hand: two word copies that cover its 9 to 16 bytes and no more.
        // Up to 12 bytes the second copy is 4 bytes wide, so that at 12 bits the two stores do
        // not overlap.
        std::memcpy(r.read_buffer, r.next, 8);
        if (width <= 12)
            std::memcpy(r.read_buffer + width - 4, r.next + width - 4, 4);
        else
            std::memcpy(r.read_buffer + width - 8, r.next + width - 8, 8);
        r.next += width;
        r.read_offset = 0;
        r.read_limit = static_cast<int16_t>(8 * static_cast<int>(width) - (cs.code_width - 1));
        return group_read;
    }
    return read_short_group(r, have);
}

bool finish_staged_group(CodeReader& r) {
    if (r.staged_count == 0) return true;
    const size_t width = static_cast<size_t>(r.state.code_width);
    const size_t have = static_cast<size_t>(r.end - r.next);
    const size_t take = have < width - r.staged_count ? have : width - r.staged_count;
    if (take != 0) std::memcpy(r.staged + r.staged_count, r.next, take);
    r.next += take;
    r.staged_count = static_cast<uint8_t>(r.staged_count + take);
    if (r.staged_count < width && !r.last) return false;
    const size_t n = r.staged_count;
    r.staged_count = 0;
    if (n < width) {
        r.last_group_width = r.state.code_width;
        r.last_group_bytes = static_cast<int16_t>(n);
    }
    take_group(r, r.staged, n);
    // Read through get_code, which tests read_limit before the first code too: a single byte
    // must still give that code.
    if (r.read_limit < 1) r.read_limit = 1;
    return true;
}

int32_t read_code_refill(CodeReader& r) {
    CodeState& cs = r.state;
    if (cs.reset_pending > 0 || r.read_offset >= r.read_limit || cs.next_code > cs.width_limit) {
        GroupRead got = start_read_group(r);
        if (got == group_none) return -1;
        if (got == group_short) return code_needs_input;
    }
    return unpack_code(r);
}
