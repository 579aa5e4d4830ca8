// The compressed stream's code data: widths, stream parameters, and the code channel (write_code
// packs codes into groups of bytes, read_code unpacks them). The header is lzw/stream_header.
#pragma once

#include <cstdint>
#include <cstring>

// The default width, and the one the version text names: every stream written by default can
// still be read by a 12-bit reader. Wider ones are written only when -b asks for them.
constexpr int16_t largest_bits = 12;
// The widest code it reads and, when told to, writes: every width the format allows.
constexpr int16_t largest_read_bits = 16;
constexpr int16_t reset_code = 256;    // in block mode: empty the dictionary, back to 9 bits
constexpr int16_t first_width = 9;
constexpr int16_t first_width_limit = 511;

struct StreamParams {
    int16_t maxbits;        // largest code width
    uint8_t block_mode;     // flag_block_mode (lzw/stream_header) or 0, as in the header
    int32_t code_ceiling;   // 2^maxbits: how many codes the dictionary may hold (65536 at 16 bits)
};

struct CodeState {
    int16_t code_width;     // current width
    int32_t width_limit;    // 2^code_width - 1, or code_ceiling once code_width is maxbits
    int32_t next_code;      // next free dictionary code, kept by the encoder or decoder (to 65536)
    int16_t reset_pending;  // a reset code was just written or read
};

extern StreamParams stream_params;
extern CodeState code_state;

// Code writer state. group_buffer is never cleared: the tail of a padded group carries whatever
// earlier groups (of this or an earlier stream of the run) left there, and that is part of the
// format. Groups use the first 12 bytes; the rest is slack for word-wide stores and is never written
// out.
extern uint8_t group_buffer[16];
extern int16_t bit_offset;
// Bytes written for the stream. 64-bit so that inputs past 2 GiB still count right; below 2^31 the
// values are those of 32-bit counting.
extern int64_t output_tally;

// Code reader state, kept across streams: each stream ends on an empty read, which forces the
// next stream to begin with a fresh one. A group takes up to 16 bytes (16-bit codes); the bytes
// past it are slack for word-wide loads and never hold code bits.
extern uint8_t read_buffer[24];
extern int16_t read_offset;
extern int16_t read_limit;

// Puts the stream parameters, the code state and both sides' buffers back to their start-of-run
// values, for tests and fuzz targets that run many streams in one process.
void reset_code_stream();
// Drops what is left of the group being read, so that the next read starts a fresh one, as the
// next stream of a run does after a stream that ended normally.
void drop_read_group();

// Sets code_ceiling from maxbits.
void set_code_ceiling();
// The width step both sides take when next_code passes width_limit.
void widen_code();

// Appends code at the current width; a negative code ends the stream (last partial group, flush).
void write_code(int16_t code);
// The next code, or -1 at the end of the data.
int32_t read_code();

// The per-code fast paths behind write_code and read_code, for the encoder's and the decoder's
// inner loops. The rare steps (a full group, a width change, a reset, a refill) are out of line.
void end_code_group();
int32_t read_code_refill();
// The refill step of read_code on its own: the width step (widening, or back to 9 after a reset),
// then a read of one group at the new width. False when the read finds no more bytes.
bool start_read_group();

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

inline void load_group_writer(GroupWriter& w, uint8_t* group) {
    w.bits = bit_offset;
    w.filled = w.bits >> 3;
    w.pending = w.bits & 7;
    std::memcpy(group, group_buffer, sizeof group_buffer);
    w.acc = group[w.filled] & ((1u << w.pending) - 1);
}

inline void store_group_writer(const GroupWriter& w, const uint8_t* group) {
    bit_offset = static_cast<int16_t>(w.bits);
    std::memcpy(group_buffer, group, static_cast<size_t>((w.bits + 7) >> 3));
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
inline void put_code(int16_t code) {
    uint8_t group[group_bytes];
    GroupWriter w;
    load_group_writer(w, group);
    pack_code(w, group, static_cast<uint16_t>(code), code_state.code_width);
    store_group_writer(w, group);
    if (bit_offset == 8 * code_state.code_width || code_state.next_code > code_state.width_limit ||
        code_state.reset_pending > 0)
        end_code_group();
}

// The code at read_offset in the group already read; moves read_offset past it.
inline int32_t unpack_code() {
    int width = code_state.code_width;
    uint32_t word;
    std::memcpy(&word, read_buffer + (read_offset >> 3), 4);
    int32_t value = static_cast<int32_t>((word >> (read_offset & 7)) & ((1u << width) - 1));
    read_offset = static_cast<int16_t>(read_offset + width);
    return value;
}

inline int32_t get_code() {
    if (code_state.reset_pending > 0 || read_offset >= read_limit || code_state.next_code > code_state.width_limit)
        return read_code_refill();
    return unpack_code();
}
