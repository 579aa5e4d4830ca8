// The compressed stream's code data: widths, stream parameters, and the code channel (write_code
// packs codes into groups of bytes, read_code unpacks them). The header is
// lzw/stream/stream_header. Both sides keep their state in a record of their own, owned by the
// encoder's or the decoder's context; nothing here is module-level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The default width, and the one the version text names: every stream written by default can
// still be read by a 12-bit reader. Wider ones are written only when -b asks for them.
constexpr int16_t largest_bits = 12;
// The widest code it reads and, when told to, writes: every width the format allows.
constexpr int16_t largest_read_bits = 16;
constexpr int16_t reset_code = 256;  // in block mode: empty the dictionary, back to 9 bits
constexpr int16_t first_width = 9;
constexpr int16_t first_width_limit = 511;

struct StreamParams {
    int16_t maxbits;       // largest code width
    uint8_t block_mode;    // flag_block_mode (lzw/stream/stream_header) or 0, as in the header
    int32_t code_ceiling;  // 2^maxbits: how many codes the dictionary may hold (65536 at 16 bits)
};

struct CodeState {
    int16_t code_width;     // current width
    int32_t width_limit;    // 2^code_width - 1, or code_ceiling once code_width is maxbits
    int32_t next_code;      // next free dictionary code, kept by the encoder or decoder (to 65536)
    int16_t reset_pending;  // a reset code was just written or read
};

// Sets code_ceiling from maxbits.
void set_code_ceiling(StreamParams& params);
// The width step both sides take when next_code passes width_limit.
void widen_code(const StreamParams& params, CodeState& state);

// The writer's side. group_buffer is never cleared: the tail of a padded group carries whatever
// earlier groups (of this or an earlier stream written with the same record) left there, and that
// is part of the format. A group takes up to 16 bytes (16-bit codes); word-wide stores into it stay
// within them. Bytes go to [next, end), which the encoder keeps large enough for all that
// one slice of input can make.
struct CodeWriter {
    StreamParams params;
    CodeState state;
    uint8_t group_buffer[16];
    int16_t bit_offset;
    // Bytes written for the stream. 64-bit so that inputs past 2 GiB still count right; below
    // 2^31 the values are those of 32-bit counting.
    int64_t output_tally;
    uint8_t* next;
    uint8_t* end;
};

// The reader's side. read_buffer is kept across streams: each stream ends on an empty read, which
// makes the next one begin with a fresh read, and a single-byte read takes its upper bits from
// what an earlier read left. A group takes up to 16 bytes (16-bit codes); the bytes past it are
// slack for word-wide loads and never hold code bits. Input comes from [next, end); with `last`
// nothing follows it. A group that arrives in pieces is gathered in `staged` first (its width step
// made), so that it is read exactly as a read that waits for all its bytes would read it.
struct CodeReader {
    StreamParams params;
    CodeState state;
    uint8_t read_buffer[24];
    int16_t read_offset;
    int16_t read_limit;
    uint8_t staged_count;
    uint8_t staged[16];
    const uint8_t* next;
    const uint8_t* end;
    bool last;
    // The stream's bytes (header included) taken before this call's input began at `base`.
    uint64_t consumed;
    const uint8_t* base;
    // For telling whether the code data ends where a writer can end it (lzw/stream/stream_end),
    // kept off the whole-group path: a last group shorter than its width (last_group_bytes 0 when
    // the last group was whole, or there was none), and whether the data ended right after a reset
    // code (set by the decoder).
    int16_t last_group_width;
    int16_t last_group_bytes;
    bool end_after_reset;
};

// The stream offset of the group being read: its bytes end where the reader stands, and their
// count follows from read_limit.
inline uint64_t group_offset(const CodeReader& r) {
    const uint64_t end = r.consumed + static_cast<uint64_t>(r.next - r.base);
    return end - static_cast<uint64_t>((r.read_limit + r.state.code_width - 1) / 8);
}

// Appends code at the current width; a negative code ends the stream (the last partial group).
void write_code(CodeWriter& w, int16_t code);
// The rare steps of writing a code: a full group, a width change, a reset.
void end_code_group(CodeWriter& w);
// Appends n bytes; the room is there by construction (see CodeWriter).
inline void put_bytes(CodeWriter& w, const uint8_t* src, size_t n) {
    size_t room = static_cast<size_t>(w.end - w.next);
    if (n > room) n = room;
    std::memcpy(w.next, src, n);
    w.next += n;
}

// What starting to read a group found.
enum GroupRead {
    group_read,   // a group (maybe short, at the end) is in read_buffer
    group_none,   // the data has ended
    group_short,  // the group's bytes are not all here yet and more input may come
};
// The next code, -1 at the end of the data, or code_needs_input when the next group has not
// arrived whole (call again with more input).
constexpr int32_t code_needs_input = -4;
int32_t read_code(CodeReader& r);
int32_t read_code_refill(CodeReader& r);
// The refill step of read_code on its own: the width step (widening, or back to 9 after a reset),
// then a read of one group at the new width.
GroupRead start_read_group(CodeReader& r);
// Completes a group begun in pieces with the input now given, before any code is read from it.
// False while it is still short and more input may come.
bool finish_staged_group(CodeReader& r);
// Drops what is left of the group being read, so that the next read starts a fresh one, as the
// next stream does after a stream that ended normally.
void drop_read_group(CodeReader& r);

// The code writer's working form, for a loop that writes many codes: the group is filled in a
// local copy through a 64-bit accumulator, which holds the `pending` bits past the whole bytes
// `filled` (zeros above them). Each code costs one 64-bit store and nothing is read back; the bytes
// past the last code's are junk until the group goes back, and only its written bytes do, so the
// rest of group_buffer keeps what earlier groups left there. The group's bytes are the caller's
// array of group_bytes (room for an 8-byte store at any byte of a 12-byte group), kept apart so
// that the record itself can stay in registers.
constexpr int group_bytes = 24;
struct GroupWriter {
    uint64_t acc;
    int filled;
    int pending;
    int bits;  // bit_offset
};

inline void load_group_writer(const CodeWriter& cw, GroupWriter& w, uint8_t* group) {
    w.bits = cw.bit_offset;
    w.filled = w.bits >> 3;
    w.pending = w.bits & 7;
    std::memcpy(group, cw.group_buffer, sizeof cw.group_buffer);
    w.acc = group[w.filled] & ((1u << w.pending) - 1);
}

inline void store_group_writer(CodeWriter& cw, const GroupWriter& w, const uint8_t* group) {
    cw.bit_offset = static_cast<int16_t>(w.bits);
    std::memcpy(cw.group_buffer, group, static_cast<size_t>((w.bits + 7) >> 3));
}

// The writer's one inline step: code (0 <= code < 2^width) goes in after the bits already there.
inline void pack_code(GroupWriter& w, uint8_t* group, uint32_t code, int width) {
    w.acc |= uint64_t{code} << w.pending;
    w.pending += width;
    std::memcpy(group + w.filled, &w.acc, 8);
    w.filled += w.pending >> 3;
    w.acc >>= w.pending & ~7;
    w.pending &= 7;
    w.bits += width;
}

// Stores code (0 <= code < 2^code_width) at bit_offset. The bytes holding its bits are replaced,
// with zeros above the code in the last of them; the bits below it in the first byte and every
// byte after the last are left as they were.
inline void put_code(CodeWriter& cw, uint32_t code) {
    uint8_t group[group_bytes];
    GroupWriter w;
    load_group_writer(cw, w, group);
    pack_code(w, group, code, cw.state.code_width);
    store_group_writer(cw, w, group);
    if (cw.bit_offset == 8 * cw.state.code_width || cw.state.next_code > cw.state.width_limit ||
        cw.state.reset_pending > 0)
        end_code_group(cw);
}

// The code at read_offset in the group already read; moves read_offset past it.
inline int32_t unpack_code(CodeReader& r) {
    int width = r.state.code_width;
    uint32_t word;
    std::memcpy(&word, r.read_buffer + (r.read_offset >> 3), 4);
    int32_t value = static_cast<int32_t>((word >> (r.read_offset & 7)) & ((1u << width) - 1));
    r.read_offset = static_cast<int16_t>(r.read_offset + width);
    return value;
}

// A group being gathered has read_limit 0, so this one test sends it to the refill too.
inline int32_t get_code(CodeReader& r) {
    if (r.state.reset_pending > 0 || r.read_offset >= r.read_limit ||
        r.state.next_code > r.state.width_limit)
        return read_code_refill(r);
    return unpack_code(r);
}
