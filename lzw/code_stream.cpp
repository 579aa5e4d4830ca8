// The code channel. Codes are packed least significant bit first into groups of eight codes of one
// width; a group that ends early (after a width change or a reset code) is still written whole, and
// the reader throws away the rest of such a group. The reader refills a whole group at a time, so
// writer and reader stay in step without any marker in the data.
#include "lzw/code_stream.h"

#include "driver/command_line.h"
#include "platform/stream.h"

StreamParams stream_params = {largest_bits, flag_block_mode, 1u << largest_bits};
CodeState code_state = {first_width, first_width_limit, 257, 0};

uint8_t group_buffer[12];
int16_t bit_offset;
int64_t output_tally;

uint8_t read_buffer[12];
int16_t read_offset;
int16_t read_limit;

namespace {

constexpr uint8_t low_mask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
constexpr uint8_t high_mask[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

}  // namespace

void set_code_ceiling() {
    // Header widths reach 31; only 0-12 ever get here, but keep the shift defined.
    int bits = stream_params.maxbits & 0x1F;
    stream_params.code_ceiling = static_cast<uint16_t>(bits >= 16 ? 0 : (1u << bits));
}

void widen_code() {
    code_state.code_width = static_cast<int16_t>(code_state.code_width + 1);
    if (code_state.code_width == stream_params.maxbits)
        code_state.width_limit = static_cast<int16_t>(stream_params.code_ceiling);
    else
        code_state.width_limit = static_cast<int16_t>((1 << code_state.code_width) - 1);
}

void write_code(int16_t code) {
    CodeState& cs = code_state;
    if (code < 0) {
        int count = (bit_offset + 7) / 8;
        if (bit_offset > 0) stream_write_block(current_output, group_buffer, static_cast<size_t>(count));
        output_tally += count;
        bit_offset = 0;
        stream_flush(current_output);
        if (current_output.error) output_failure();
        return;
    }

    int b = bit_offset >> 3;
    int r = bit_offset & 7;
    uint32_t value = static_cast<uint16_t>(code);
    group_buffer[b] = static_cast<uint8_t>((group_buffer[b] & low_mask[r]) | ((value << r) & high_mask[r]));
    int remaining = cs.code_width - (8 - r);
    value >>= (8 - r);
    ++b;
    if (remaining >= 8) {
        group_buffer[b++] = static_cast<uint8_t>(value);
        value >>= 8;
        remaining -= 8;
    }
    if (remaining > 0) group_buffer[b] = static_cast<uint8_t>(value);

    bit_offset = static_cast<int16_t>(bit_offset + cs.code_width);
    if (bit_offset == 8 * cs.code_width) {
        output_tally += cs.code_width;
        stream_write_block(current_output, group_buffer, static_cast<size_t>(cs.code_width));
        bit_offset = 0;
    }

    if (cs.next_code > cs.width_limit || cs.reset_pending > 0) {
        if (bit_offset > 0) {
            size_t put = stream_write_block(current_output, group_buffer, static_cast<size_t>(cs.code_width));
            if (put < static_cast<size_t>(cs.code_width)) output_failure();
            output_tally += cs.code_width;
        }
        bit_offset = 0;
        if (cs.reset_pending) {
            cs.code_width = first_width;
            cs.width_limit = first_width_limit;
            cs.reset_pending = 0;
        } else {
            widen_code();
        }
    }
}

int16_t read_code() {
    CodeState& cs = code_state;
    if (cs.reset_pending > 0 || read_offset >= read_limit || cs.next_code > cs.width_limit) {
        if (cs.next_code > cs.width_limit) widen_code();
        if (cs.reset_pending > 0) {
            cs.code_width = first_width;
            cs.width_limit = first_width_limit;
            cs.reset_pending = 0;
        }
        size_t n = stream_read_block(current_input, read_buffer, static_cast<size_t>(cs.code_width));
        read_limit = static_cast<int16_t>(n);
        if (n == 0) return -1;
        read_offset = 0;
        read_limit = static_cast<int16_t>(8 * static_cast<int>(n) - (cs.code_width - 1));
    }
    int b = read_offset >> 3;
    int r = read_offset & 7;
    uint32_t value = static_cast<uint32_t>(read_buffer[b]) >> r;
    int shift = 8 - r;
    int remaining = cs.code_width - shift;
    ++b;
    if (remaining >= 8) {
        value |= static_cast<uint32_t>(read_buffer[b++]) << shift;
        shift += 8;
        remaining -= 8;
    }
    if (remaining > 0) value |= static_cast<uint32_t>(read_buffer[b] & low_mask[remaining]) << shift;
    read_offset = static_cast<int16_t>(read_offset + cs.code_width);
    return static_cast<int16_t>(value);
}
