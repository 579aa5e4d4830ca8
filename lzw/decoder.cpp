// The LZW decoder. It rebuilds the encoder's dictionary as (prefix code, last byte) pairs and
// writes each code's string straight into the output buffer.
//
// Why it is fast: every entry's string is the previous code's string plus one byte, and the
// previous string was just written out, so an entry is born with a known place in the output and a
// known length. A code whose string is still in the buffer is one short copy; one that has scrolled
// out is walked back to front straight into the output, its length known in advance. Only codes
// whose chains are not known to be sound take the careful path with a stack and every check.
//
// The code data carries no check, so damage shows only as a code that names a string no valid
// stream could have defined at that point: an entry not yet defined since the stream began or since
// the last reset, or a chain longer than the stack (a loop). Either stops the stream after what came
// before is written; nothing outside the tables is ever read or written.
#include "lzw/decoder.h"

#include "driver/command_line.h"
#include "lzw/code_stream.h"
#include "lzw/tables.h"
#include "platform/stream.h"

#include <cstring>

namespace {

// After damage the group is left half read; dropping it makes the next stream of the run start
// with a fresh read, as it does after a stream that ended normally.
void drop_rest_of_group() {
    read_offset = 0;
    read_limit = 0;
}

// Room made in the output buffer before each code: the longest string the careful path can write
// (a full stack) and the slack of the 16-byte copies.
constexpr size_t code_room = expand_stack_size + 64;
// How much recent output stays in the buffer when it is drained, for copies.
constexpr size_t history_kept = 1 << 18;

// Copies len bytes from an earlier part of the output, 16 at a time; may write up to 15 bytes past
// dst + len. Every source byte below len was written before the copy began (dst - src >= len), or
// len <= 16 and the one 16-byte load is taken before its store.
inline void copy_string(uint8_t* dst, const uint8_t* src, size_t len) {
    uint8_t chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(dst, chunk, 16);
    for (size_t k = 16; k < len; k += 16) {
        std::memcpy(chunk, src + k, 16);
        std::memcpy(dst + k, chunk, 16);
    }
}

}  // namespace

int decode_stream() {
    CodeState& cs = code_state;
    DecoderTables& t = codec_tables.decoder;
    uint8_t* const suffix_table = t.suffix_table;
    uint16_t* const prefix_table = t.prefix_table;
    uint16_t* const string_length = t.string_length;
    int64_t* const string_start = t.string_start;
    uint8_t* const stack = t.expand_stack;
    uint8_t* const stack_end = stack + expand_stack_size;
    const bool block_mode = stream_params.block_mode != 0;
    const int code_ceiling = stream_params.code_ceiling;
    Stream& out = current_output;

    cs.code_width = first_width;
    cs.width_limit = first_width_limit;
    for (int v = 255; v >= 0; --v) {
        suffix_table[v] = static_cast<uint8_t>(v);
        string_length[v] = 1;
    }
    std::memset(string_length + 256, 0, sizeof(uint16_t) * (dictionary_size - 256));
    cs.next_code = block_mode ? 257 : 256;

    int16_t prev_code = get_code();
    if (prev_code == -1) return decode_complete;
    if (prev_code > 255) {
        drop_rest_of_group();
        return decode_damaged;
    }

    // Positions count from out.buffer as it stood here; base moves on when the buffer is drained.
    int64_t base = 0;
    base += static_cast<int64_t>(stream_reserve(out, code_room, history_kept));
    uint8_t* op = out.next;
    uint8_t first_byte = static_cast<uint8_t>(prev_code);
    int64_t prev_start = base + (op - out.buffer);
    *op++ = first_byte;
    out.next = op;
    if (out.error) output_failure();

    int result = decode_complete;
    int16_t code = get_code();
    while (code > -1) {
        if (code == reset_code && block_mode) {
            cs.reset_pending = 1;
            // The entry made after the first code of the new block is a placeholder at 256.
            cs.next_code = 256;
            std::memset(string_length + 256, 0, sizeof(uint16_t) * (dictionary_size - 256));
            code = get_code();
            if (code == -1) break;
        }
        if (out.end - op < static_cast<ptrdiff_t>(code_room)) {
            out.next = op;
            base += static_cast<int64_t>(stream_reserve(out, code_room, history_kept));
            op = out.next;
        }
        const int16_t this_code = code;
        const int64_t here = base + (op - out.buffer);
        size_t length;
        if (code < 256) {
            first_byte = static_cast<uint8_t>(code);
            *op = first_byte;
            length = 1;
        } else if (code < cs.next_code && string_length[code] != 0) {
            length = string_length[code];
            int64_t from = string_start[code];
            if (from >= base) {
                copy_string(op, out.buffer + (from - base), length);
            } else {
                // Scrolled out of the buffer: walk the chain, placing each byte where it belongs.
                uint8_t* p = op + length;
                int c = code;
                while (c >= 256) {
                    *--p = suffix_table[c];
                    c = prefix_table[c];
                }
                *--p = static_cast<uint8_t>(c);
            }
            first_byte = *op;
            string_start[code] = here;
        } else if (code >= cs.next_code && string_length[prev_code] != 0) {
            // The code being defined by this very step (a larger one only comes from damage): the
            // previous string, which ends right here, and its own first byte once more.
            size_t prev_length = string_length[prev_code];
            copy_string(op, op - prev_length, prev_length);
            op[prev_length] = first_byte;
            length = prev_length + 1;
        } else {
            uint8_t* sp = stack;
            if (code >= cs.next_code) {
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
            length = static_cast<size_t>(sp - stack);
            for (uint8_t* p = op; sp > stack;) *p++ = *--sp;
        }
        op += length;

        if (cs.next_code < code_ceiling) {
            const int n = cs.next_code;
            prefix_table[n] = static_cast<uint16_t>(prev_code);
            suffix_table[n] = first_byte;
            // Sound when the prefix is: then the new string is the previous one and this first
            // byte, which sit side by side in the output.
            size_t prefix_length = string_length[prev_code];
            string_length[n] = static_cast<uint16_t>(prefix_length != 0 ? prefix_length + 1 : 0);
            string_start[n] = prev_start;
            cs.next_code = static_cast<int16_t>(n + 1);
        }
        prev_code = this_code;
        prev_start = here;
        code = get_code();
    }

    out.next = op;
    stream_flush(out);
    if (out.error) output_failure();
    return result;
}
