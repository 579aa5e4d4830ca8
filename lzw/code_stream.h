// The compressed stream's layout: header constants, stream parameters, and the code channel
// (write_code packs codes into groups of bytes, read_code unpacks them).
#pragma once

#include <cstdint>

constexpr uint8_t magic_first = 0x1F;
constexpr uint8_t magic_second = 0x9D;
constexpr uint8_t flag_block_mode = 0x80;
constexpr uint8_t flag_saved_char = 0x20;
constexpr uint8_t flag_bits_mask = 0x1F;
constexpr int16_t largest_bits = 12;   // the widest code this program handles
constexpr int16_t reset_code = 256;    // in block mode: empty the dictionary, back to 9 bits
constexpr int16_t first_width = 9;
constexpr int16_t first_width_limit = 511;

struct StreamParams {
    int16_t maxbits;        // largest code width
    uint8_t block_mode;     // flag_block_mode or 0, as in the header
    uint16_t code_ceiling;  // 2^maxbits: how many codes the dictionary may hold
};

struct CodeState {
    int16_t code_width;     // current width
    int16_t width_limit;    // 2^code_width - 1, or code_ceiling once code_width is maxbits
    int16_t next_code;      // next free dictionary code, kept by the encoder or decoder
    int16_t reset_pending;  // a reset code was just written or read
};

extern StreamParams stream_params;
extern CodeState code_state;

// Code writer state. group_buffer is never cleared: the tail of a padded group carries whatever
// earlier groups (of this or an earlier stream of the run) left there, and that is part of the
// format.
extern uint8_t group_buffer[12];
extern int16_t bit_offset;
// Bytes written for the stream. 64-bit so that inputs past 2 GiB still count right; below 2^31 the
// values are those of 32-bit counting.
extern int64_t output_tally;

// Code reader state, kept across streams: each stream ends on an empty read, which forces the
// next stream to begin with a fresh one.
extern uint8_t read_buffer[12];
extern int16_t read_offset;
extern int16_t read_limit;

// Sets code_ceiling from maxbits.
void set_code_ceiling();
// The width step both sides take when next_code passes width_limit.
void widen_code();

// Appends code at the current width; a negative code ends the stream (last partial group, flush).
void write_code(int16_t code);
// The next code, or -1 at the end of the data.
int16_t read_code();
