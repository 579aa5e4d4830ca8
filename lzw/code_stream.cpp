// The code channel. Codes are packed least significant bit first into groups of eight codes of one
// width; a group that ends early (after a width change or a reset code) is still written whole, and
// the reader throws away the rest of such a group. The reader refills a whole group at a time, so
// writer and reader stay in step without any marker in the data.
#include "lzw/code_stream.h"

#include "lzw/codec_host.h"
#include "lzw/stream_header.h"
#include "platform/stream.h"

namespace {

constexpr StreamParams start_params = {largest_bits, flag_block_mode, 1 << largest_bits};
constexpr CodeState start_code_state = {first_width, first_width_limit, 257, 0};

}  // namespace

StreamParams stream_params = start_params;
CodeState code_state = start_code_state;

uint8_t group_buffer[16];
int16_t bit_offset;
int64_t output_tally;

uint8_t read_buffer[24];
int16_t read_offset;
int16_t read_limit;
int16_t last_group_width;
int16_t last_group_bytes;
bool end_after_width_step;
bool end_after_reset;

void reset_code_stream() {
    stream_params = start_params;
    code_state = start_code_state;
    std::memset(group_buffer, 0, sizeof group_buffer);
    bit_offset = 0;
    output_tally = 0;
    std::memset(read_buffer, 0, sizeof read_buffer);
    read_offset = 0;
    read_limit = 0;
    last_group_width = 0;
    last_group_bytes = 0;
    end_after_width_step = false;
    end_after_reset = false;
}

void drop_read_group() {
    read_offset = 0;
    read_limit = 0;
}

void set_code_ceiling() {
    // Header widths reach 31; only 0-16 are ever used, but keep the shift defined.
    int bits = stream_params.maxbits & 0x1F;
    stream_params.code_ceiling = bits > largest_read_bits ? 0 : static_cast<int32_t>(1 << bits);
}

void widen_code() {
    code_state.code_width = static_cast<int16_t>(code_state.code_width + 1);
    if (code_state.code_width == stream_params.maxbits)
        code_state.width_limit = stream_params.code_ceiling;
    else
        code_state.width_limit = (1 << code_state.code_width) - 1;
}

void write_code(int16_t code) {
    if (code >= 0) {
        put_code(code);
        return;
    }
    int count = (bit_offset + 7) / 8;
    if (bit_offset > 0) stream_write_block(current_output, group_buffer, static_cast<size_t>(count));
    output_tally += count;
    bit_offset = 0;
    stream_flush(current_output);
    if (current_output.error) output_failure();
}

// A full group goes out whole; a width change or a reset then ends the group early, padding it to
// its full width with whatever the buffer holds past the last code.
void end_code_group() {
    CodeState& cs = code_state;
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

int32_t read_code() {
    return get_code();
}

bool start_read_group() {
    CodeState& cs = code_state;
    const bool width_step = cs.next_code > cs.width_limit;
    const bool after_reset = cs.reset_pending > 0;
    if (width_step) widen_code();
    if (after_reset) {
        cs.code_width = first_width;
        cs.width_limit = first_width_limit;
        cs.reset_pending = 0;
    }
    size_t n = cs.code_width;
    Stream& in = current_input;
    if (in.end - in.next >= cs.code_width && cs.code_width >= 8) {
        // The whole group is buffered: two word copies that cover its 9 to 16 bytes and no more.
        // Up to 12 bytes the second copy is 4 bytes wide: at 12 bits the two stores then do not
        // overlap, so the word loads that unpack the group are each served by one store.
        std::memcpy(read_buffer, in.next, 8);
        if (n <= 12)
            std::memcpy(read_buffer + n - 4, in.next + n - 4, 4);
        else
            std::memcpy(read_buffer + n - 8, in.next + n - 8, 8);
        in.next += n;
    } else {
        n = stream_read_block(in, read_buffer, n);
    }
    read_limit = static_cast<int16_t>(n);
    if (n == 0) {
        end_after_width_step = width_step;
        end_after_reset = after_reset;
        return false;
    }
    last_group_width = cs.code_width;
    last_group_bytes = static_cast<int16_t>(n);
    read_offset = 0;
    read_limit = static_cast<int16_t>(8 * static_cast<int>(n) - (cs.code_width - 1));
    return true;
}

int32_t read_code_refill() {
    CodeState& cs = code_state;
    if (cs.reset_pending > 0 || read_offset >= read_limit || cs.next_code > cs.width_limit) {
        if (!start_read_group()) return -1;
    }
    return unpack_code();
}
