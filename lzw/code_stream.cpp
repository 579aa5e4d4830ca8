// The code channel. Codes are packed least significant bit first into groups of eight codes of one
// width; a group that ends early (after a width change or a reset code) is still written whole, and
// the reader throws away the rest of such a group. The reader refills a whole group at a time, so
// writer and reader stay in step without any marker in the data.
#include "lzw/code_stream.h"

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
        put_code(w, code);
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
    r.gathering = false;
    r.staged_count = 0;
}

GroupRead start_read_group(CodeReader& r) {
    CodeState& cs = r.state;
    const size_t n = static_cast<size_t>(cs.code_width);
    if (!r.gathering) {
        r.step_widens = cs.next_code > cs.width_limit;
        r.step_resets = cs.reset_pending > 0;
        if (cs.next_code > cs.width_limit) widen_code(r.params, cs);
        if (cs.reset_pending > 0) {
            cs.code_width = first_width;
            cs.width_limit = first_width_limit;
            cs.reset_pending = 0;
        }
        const size_t width = static_cast<size_t>(cs.code_width);
        if (static_cast<size_t>(r.end - r.next) >= width) {
            // The whole group is at hand: two word copies that cover its 9 to 16 bytes and no
            // more. Up to 12 bytes the second copy is 4 bytes wide: at 12 bits the two stores then
            // do not overlap, so the word loads that unpack the group are each served by one store.
            std::memcpy(r.read_buffer, r.next, 8);
            if (width <= 12)
                std::memcpy(r.read_buffer + width - 4, r.next + width - 4, 4);
            else
                std::memcpy(r.read_buffer + width - 8, r.next + width - 8, 8);
            r.next += width;
            r.read_offset = 0;
            r.read_limit = static_cast<int16_t>(8 * static_cast<int>(width) - (cs.code_width - 1));
            r.last_group_width = cs.code_width;
            r.last_group_bytes = static_cast<int16_t>(width);
            return group_read;
        }
        r.gathering = true;
        r.staged_count = 0;
        r.read_limit = 0;
        return start_read_group(r);
    }
    size_t want = n - r.staged_count;
    size_t have = static_cast<size_t>(r.end - r.next);
    size_t take = have < want ? have : want;
    if (take != 0) std::memcpy(r.staged + r.staged_count, r.next, take);
    r.next += take;
    r.staged_count = static_cast<uint8_t>(r.staged_count + take);
    if (r.staged_count < n && !r.last) return group_short;
    // Only the bytes that came are replaced: the rest of read_buffer keeps what it held.
    const size_t got = r.staged_count;
    std::memcpy(r.read_buffer, r.staged, got);
    r.gathering = false;
    r.staged_count = 0;
    r.read_limit = static_cast<int16_t>(got);
    if (got == 0) {
        r.end_after_width_step = r.step_widens;
        r.end_after_reset = r.step_resets;
        return group_none;
    }
    r.last_group_width = cs.code_width;
    r.last_group_bytes = static_cast<int16_t>(got);
    r.read_offset = 0;
    r.read_limit = static_cast<int16_t>(8 * static_cast<int>(got) - (cs.code_width - 1));
    return group_read;
}

int32_t read_code_refill(CodeReader& r) {
    CodeState& cs = r.state;
    if (r.gathering || cs.reset_pending > 0 || r.read_offset >= r.read_limit || cs.next_code > cs.width_limit) {
        GroupRead got = start_read_group(r);
        if (got == group_none) return -1;
        if (got == group_short) return code_needs_input;
    }
    return unpack_code(r);
}
