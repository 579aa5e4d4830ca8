// The LZW decoder. It rebuilds the encoder's dictionary as (prefix code, last byte) pairs and
// writes each string by walking its prefix chain onto a stack, back to front.
//
// The code data carries no check, so damage shows only as a code that names a string no valid
// stream could have defined at that point: an entry not yet defined since the stream began or since
// the last reset, or a chain longer than any dictionary can hold (a loop). Either stops the stream;
// nothing outside the tables is ever read or written.
#include "lzw/decoder.h"

#include "driver/command_line.h"
#include "lzw/code_stream.h"
#include "lzw/tables.h"
#include "platform/stream.h"

namespace {

// After damage the group is left half read; dropping it makes the next stream of the run start
// with a fresh read, as it does after a stream that ended normally.
void drop_rest_of_group() {
    read_offset = 0;
    read_limit = 0;
}

}  // namespace

int decode_stream() {
    CodeState& cs = code_state;
    uint8_t* suffix_table = codec_tables.decoder.suffix_table;
    uint16_t* prefix_table = codec_tables.decoder.prefix_table;
    uint8_t* stack = codec_tables.decoder.expand_stack;
    uint8_t* const stack_end = stack + expand_stack_size;
    const bool block_mode = stream_params.block_mode != 0;
    const int code_ceiling = stream_params.code_ceiling;
    Stream& out = current_output;

    cs.code_width = first_width;
    cs.width_limit = first_width_limit;
    for (int v = 255; v >= 0; --v) suffix_table[v] = static_cast<uint8_t>(v);
    cs.next_code = block_mode ? 257 : 256;

    int16_t prev_code = read_code();
    if (prev_code == -1) return decode_complete;
    if (prev_code > 255) {
        drop_rest_of_group();
        return decode_damaged;
    }
    uint8_t first_byte = static_cast<uint8_t>(prev_code);
    stream_put_byte(out, first_byte);
    if (out.error) output_failure();

    int result = decode_complete;
    int16_t code = read_code();
    while (code > -1) {
        if (code == reset_code && block_mode) {
            cs.reset_pending = 1;
            // The entry made after the first code of the new block is a placeholder at 256.
            cs.next_code = 256;
            code = read_code();
            if (code == -1) break;
        }
        int16_t this_code = code;
        uint8_t* sp = stack;
        if (code >= cs.next_code) {
            // The code being defined by this very step (a larger one only comes from damage).
            *sp++ = first_byte;
            code = prev_code;
        }
        bool damaged = false;
        while (code >= 256) {
            if (code >= cs.next_code || sp == stack_end) {
                damaged = true;
                break;
            }
            *sp++ = suffix_table[code];
            code = static_cast<int16_t>(prefix_table[code]);
        }
        if (damaged) {
            drop_rest_of_group();
            result = decode_damaged;
            break;
        }
        first_byte = suffix_table[code];
        *sp++ = first_byte;
        while (sp > stack) stream_put_byte(out, *--sp);

        if (cs.next_code < code_ceiling) {
            prefix_table[cs.next_code] = static_cast<uint16_t>(prev_code);
            suffix_table[cs.next_code] = first_byte;
            cs.next_code = static_cast<int16_t>(cs.next_code + 1);
        }
        prev_code = this_code;
        code = read_code();
    }

    stream_flush(out);
    if (out.error) output_failure();
    return result;
}
