// The compressed stream's code data: widths, stream parameters, and the code channel (write_code
// packs codes into groups of bytes, read_code unpacks them). The header is lzw/stream_header.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int16_t largest_bits = 12;   // the widest code this program writes
// The widest code it reads: every width the format allows. Writing stays at 12 so that every
// stream morvek makes can still be read by a 12-bit reader.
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

// Stores code (0 <= code < 2^code_width) at bit_offset. The bytes holding its bits are replaced,
// with zeros above the code in the last of them; the bits below it in the first byte and every
// byte after the last are left as they were.
inline void put_code(int16_t code) {
    int width = code_state.code_width;
    int b = bit_offset >> 3;
    int r = bit_offset & 7;
    uint32_t word;
    std::memcpy(&word, group_buffer + b, 4);
    uint32_t touched = (1u << (((r + width + 7) >> 3) * 8)) - 1;  // at most 3 bytes
    word = (word & (~touched | ((1u << r) - 1))) | (static_cast<uint32_t>(static_cast<uint16_t>(code)) << r);
    std::memcpy(group_buffer + b, &word, 4);
    bit_offset = static_cast<int16_t>(bit_offset + width);
    if (bit_offset == 8 * width || code_state.next_code > code_state.width_limit || code_state.reset_pending > 0)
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
