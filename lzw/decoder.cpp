// The LZW decoder. It rebuilds the encoder's dictionary as (prefix code, last byte) pairs and
// writes each code's string straight into the output buffer.
//
// Why it is fast: every entry's string is the previous code's string plus one byte, and the
// previous string was just written out, so an entry is born with a known place in the output and a
// known length. A code whose string is still in the buffer is one short copy; so is a byte value,
// copied from a fixed table of all 256, so literals and strings take the same path. A string that
// has scrolled out is walked back to front straight into the output, its length known in advance.
// Only codes whose chains are not known to be sound take the careful path with a stack and every
// check. The reader's state lives in locals for the loop and goes back to the code channel only
// when a group is refilled.
//
// The code data carries no check, so damage shows only as a code that names a string no valid
// stream could have defined at that point: an entry not yet defined since the stream began or since
// the last reset, or a chain longer than any string of the stream's width (a loop). Either stops the
// stream after what came before is written; nothing outside the tables is ever read or written.
//
// The tables hold 65,536 entries for 16-bit codes, but a stream works only within its span: the
// codes its widths can carry. That keeps a 12-bit stream on the pages it always used.
#include "lzw/decoder.h"

#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/decoder_tables.h"
#include "platform/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

// Page-aligned, so that the entries a 12-bit stream uses fill whole pages of their own, and in a
// section the linker puts after all other zeroed data, so that the alignment leaves no gap among
// the small variables (which then share as few pages as before the tables grew). Under
// AddressSanitizer they stay in the common section, where each table gets its own guard zones.
#if defined(__SANITIZE_ADDRESS__)
#define MORVEK_GUARDED_TABLES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVEK_GUARDED_TABLES 1
#endif
#endif
#ifdef MORVEK_GUARDED_TABLES
#define MORVEK_DECODER_TABLE alignas(4096)
#else
#define MORVEK_DECODER_TABLE alignas(4096) [[gnu::section(".lbss.morvek_decoder")]]
#endif
MORVEK_DECODER_TABLE const uint8_t* string_at[decoder_entries];
MORVEK_DECODER_TABLE uint16_t prefix_table[decoder_entries];
MORVEK_DECODER_TABLE uint16_t string_length[decoder_entries];
MORVEK_DECODER_TABLE uint8_t suffix_table[decoder_entries];
MORVEK_DECODER_TABLE uint8_t expand_stack[decoder_stack_size + 16];
#undef MORVEK_DECODER_TABLE

DecodeMarks decode_marks = {};

namespace {

// Bytes taken from the input binding so far.
uint64_t input_offset() {
    const Stream& in = current_input;
    return in.transferred - static_cast<uint64_t>(in.end - in.next);
}

// Bytes written to the output so far, op being the decoder's place in the output buffer.
uint64_t output_offset(const Stream& out, const uint8_t* op) {
    return out.transferred + static_cast<uint64_t>(op - out.pending);
}

// Slack past the longest string in the output buffer: the 16-byte copies write up to 15 bytes
// beyond a string's end.
constexpr size_t copy_slack = 64;
// The least room made before each code, whatever the width: what the decoder made when its tables
// held 4096 entries. Less would have streams of up to 12 bits fill the output buffer further
// before draining it, which brings its last pages into memory.
constexpr size_t least_code_room = 15916 + copy_slack;
// How much recent output stays in the buffer when it is drained, for copies.
constexpr size_t history_kept = 1 << 18;

// Every byte value, then slack for a 16-byte load from the last of them.
constexpr std::array<uint8_t, 256 + 16> make_byte_values() {
    std::array<uint8_t, 256 + 16> values{};
    for (int v = 0; v < 256; ++v) values[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    return values;
}
constexpr std::array<uint8_t, 256 + 16> byte_values = make_byte_values();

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

// Where a string written at p is after the buffer moved its kept history `moved` bytes to the
// front: moved with it, or gone (null; a byte value falls back to its fixed copy). Places outside
// the buffer (the fixed byte values) stay.
inline const uint8_t* follow_move(const uint8_t* p, int code, const Stream& out, size_t moved) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t from = reinterpret_cast<uintptr_t>(out.buffer);
    if (at < from || at - from >= out.capacity) return p;
    if (at - from >= moved) return p - moved;
    return code < 256 ? byte_values.data() + code : nullptr;
}

// The codes a stream of the current parameters can carry: below 2^maxbits, and below 1024 for
// the widths 0 to 9 (their codes are 9 bits wide, or 10 once a 9-bit stream has grown). Every
// table index, string length and stack depth of the stream stays below it.
int code_span() {
    const int ceiling = stream_params.code_ceiling;
    return ceiling > 1024 ? ceiling : 1024;
}

// Marks the end of the codes taken ahead from a group; no code has this value.
constexpr int group_spent = -2;

// Codes taken ahead are kept as Code: int16_t while they fit (up to 15 bits), which the 12-bit
// loop was tuned with, int32_t for 16-bit streams.
template <typename Code>
constexpr bool fits_code(int width) {
    return width < static_cast<int>(8 * sizeof(Code));
}

// All eight codes of the group just read: the first is returned, the other seven go to group.
template <int width, typename Code>
int take_whole_group(Code* group) {
    static_assert(fits_code<Code>(width));
    constexpr uint32_t mask = (1u << width) - 1;
    for (int i = 1; i < 8; ++i) {
        uint32_t word;
        std::memcpy(&word, read_buffer + (i * width >> 3), 4);
        group[i - 1] = static_cast<Code>((word >> (i * width & 7)) & mask);
    }
    group[7] = group_spent;
    read_offset = static_cast<int16_t>(8 * width);
    uint32_t word;
    std::memcpy(&word, read_buffer, 4);
    return static_cast<int>(word & mask);
}

// The next code, exactly as read_code gives it once next_code is handed over. When that read begins
// a whole group whose width cannot change before its end, the group's other seven codes are taken
// too and put in group, ending with group_spent; they are what the next seven reads would give,
// for the width changes only once next_code passes width_limit, and next_code grows by at most one
// a code. Otherwise group holds only group_spent.
template <typename Code>
int take_code(int next_code, Code* group) {
    CodeState& cs = code_state;
    cs.next_code = next_code;
    group[0] = group_spent;
    if (cs.reset_pending == 0 && read_offset < read_limit && next_code <= cs.width_limit) return get_code();
    if (!start_read_group()) return -1;
    const int width = cs.code_width;
    const int last_next = next_code + 7 < stream_params.code_ceiling ? next_code + 7 : stream_params.code_ceiling;
    if (read_limit == 7 * width + 1 && last_next <= cs.width_limit) {
        switch (width) {
        case 9: if constexpr (fits_code<Code>(9)) return take_whole_group<9>(group); break;
        case 10: if constexpr (fits_code<Code>(10)) return take_whole_group<10>(group); break;
        case 11: if constexpr (fits_code<Code>(11)) return take_whole_group<11>(group); break;
        case 12: if constexpr (fits_code<Code>(12)) return take_whole_group<12>(group); break;
        case 13: if constexpr (fits_code<Code>(13)) return take_whole_group<13>(group); break;
        case 14: if constexpr (fits_code<Code>(14)) return take_whole_group<14>(group); break;
        case 15: if constexpr (fits_code<Code>(15)) return take_whole_group<15>(group); break;
        case 16: if constexpr (fits_code<Code>(16)) return take_whole_group<16>(group); break;
        default: break;
        }
    }
    // The first code after a refill is taken whatever read_limit says.
    uint32_t word;
    std::memcpy(&word, read_buffer, 4);
    read_offset = static_cast<int16_t>(width);
    return static_cast<int>(word & ((1u << width) - 1));
}

// Every code the copy from the output cannot take: a sound string that scrolled out of the buffer
// (walked back to front, each byte put where it belongs), the code being defined by this very step,
// and chains not known to be sound (built on the stack with every check). Writes the string at op
// and returns its length, or 0 when the chain shows damage (nothing written).
// prev_start is where the previous string, whose first byte this step may need, was written; span
// bounds the stack (code_span).
[[gnu::noinline]] size_t expand_uncommon(int code, int prev_code, int next_code, int span,
                                         const uint8_t* prev_start, uint8_t* op) {
    size_t length = string_length[code];
    if (length != 0) {
        uint8_t* p = op + length;
        int c = code;
        while (c >= 256) {
            *--p = suffix_table[c];
            c = prefix_table[c];
        }
        *--p = static_cast<uint8_t>(c);
        string_at[code] = op;
        return length;
    }
    // A recovering reader takes only the entry being defined, and no entry at all as the first code
    // after a reset (next_code 256 in block mode; without it 256 is the first entry made).
    if (decode_marks.strict && code >= next_code &&
        (code > next_code || (next_code == 256 && stream_params.block_mode != 0)))
        return 0;
    const uint8_t prev_first = prev_start[0];
    const size_t prev_length = string_length[prev_code];
    if (code >= next_code && prev_length != 0) {
        // The code being defined by this very step (a larger one only comes from damage): the
        // previous string, which ends right here, and its own first byte once more.
        copy_string(op, prev_start, prev_length);
        op[prev_length] = prev_first;
        return prev_length + 1;
    }
    uint8_t* const stack = expand_stack;
    uint8_t* const stack_end = stack + span;
    uint8_t* sp = stack;
    if (code >= next_code) {
        *sp++ = prev_first;
        code = prev_code;
    }
    while (code >= 256) {
        if (code >= next_code || sp == stack_end) return 0;
        *sp++ = suffix_table[code];
        code = prefix_table[code];
    }
    *sp++ = suffix_table[code];
    length = static_cast<size_t>(sp - stack);
    for (uint8_t* p = op; sp > stack;) *p++ = *--sp;
    return length;
}

template <typename Code>
DecodeResult decode_codes() {
    CodeState& cs = code_state;
    const bool block_mode = stream_params.block_mode != 0;
    // The reset code, or a value no code takes when there is none.
    const int reset_value = block_mode ? reset_code : -3;
    const int code_ceiling = stream_params.code_ceiling;
    const int span = code_span();
    // Room made in the output buffer before each code: the longest string of the stream.
    const size_t code_room = std::max(static_cast<size_t>(span) + copy_slack, least_code_room);
    Stream& out = current_output;

    cs.code_width = first_width;
    cs.width_limit = first_width_limit;
    last_group_bytes = 0;
    for (int v = 255; v >= 0; --v) {
        suffix_table[v] = static_cast<uint8_t>(v);
        string_length[v] = 1;
        string_at[v] = byte_values.data() + v;
    }
    std::memset(string_length + 256, 0, sizeof(uint16_t) * static_cast<size_t>(span - 256));
    int next_code = block_mode ? 257 : 256;

    DecodeMarks& marks = decode_marks;
    marks.segment_input = marks.trusted_input = input_offset();
    marks.segment_output = marks.trusted_output = output_offset(out, out.next);

    Code group[8];
    const Code* gp = group;
    int prev_code = take_code(next_code, group);
    if (prev_code == -1) return decode_complete;
    if (prev_code > 255) {
        marks.stop_input = input_offset();
        drop_read_group();  // left half read by the damage
        return decode_damaged;
    }

    stream_reserve(out, code_room, history_kept);
    uint8_t* op = out.next;
    uint8_t* room_end = out.end - code_room;
    const uint8_t* prev_start = op;
    *op++ = static_cast<uint8_t>(prev_code);
    out.next = op;
    if (out.error) output_failure();

    DecodeResult result = decode_complete;
    int code = *gp++;
    if (code < 0) {
        code = take_code(next_code, group);
        gp = group;
    }
    while (code > -1) {
        if (code == reset_value) {
            cs.reset_pending = 1;
            // The reset group has been read whole: the next segment starts here.
            const uint64_t here = input_offset();
            if (here - marks.segment_input >= marks.trust_distance) {
                marks.trusted_input = marks.segment_input;
                marks.trusted_output = marks.segment_output;
            }
            marks.segment_input = here;
            marks.segment_output = output_offset(out, op);
            // Only entries below next_code can have a length; those from it up are still 0.
            if (next_code > 256) std::memset(string_length + 256, 0, sizeof(uint16_t) * static_cast<size_t>(next_code - 256));
            // The entry made after the first code of the new block is a placeholder at 256.
            next_code = 256;
            code = take_code(next_code, group);
            gp = group;
            if (code == -1) break;
        }
        if (op > room_end) [[unlikely]] {
            out.next = op;
            size_t moved = stream_reserve(out, code_room, history_kept);
            op = out.next;
            room_end = out.end - code_room;
            if (moved != 0) {
                // Entries from next_code up have no sound length, so their places are never read.
                for (int c = 0; c < next_code; ++c) string_at[c] = follow_move(string_at[c], c, out, moved);
                prev_start = follow_move(prev_start, decoder_entries, out, moved);
            }
        }
        size_t length = string_length[code];
        const uint8_t* from = string_at[code];
        uint8_t first_byte;
        // A sound length means the code is defined in this block (entries from next_code up are
        // all 0), so one test covers byte values and every string still in the buffer.
        if (length != 0 && from != nullptr) [[likely]] {
            first_byte = from[0];
            copy_string(op, from, length);
            string_at[code] = op;
        } else {
            length = expand_uncommon(code, prev_code, next_code, span, prev_start, op);
            if (length == 0) {
                result = decode_damaged;
                break;
            }
            first_byte = op[0];
        }

        if (next_code < code_ceiling) {
            const int n = next_code;
            prefix_table[n] = static_cast<uint16_t>(prev_code);
            suffix_table[n] = first_byte;
            // Sound when the prefix is: then the new string is the previous one and this first
            // byte, which sit side by side in the output.
            const size_t prefix_length = string_length[prev_code];
            string_length[n] = static_cast<uint16_t>(prefix_length != 0 ? prefix_length + 1 : 0);
            string_at[n] = prev_start;
            next_code = n + 1;
        }
        prev_code = code;
        prev_start = op;
        op += length;
        code = *gp++;
        if (code < 0) [[unlikely]] {
            code = take_code(next_code, group);
            gp = group;
        }
    }

    cs.next_code = next_code;
    if (result == decode_damaged) {
        marks.stop_input = input_offset();
        drop_read_group();
    }  // left half read by the damage
    out.next = op;
    stream_flush(out);
    if (out.error) output_failure();
    return result;
}

}  // namespace

DecodeResult decode_stream() {
    if (stream_params.maxbits <= 15) return decode_codes<int16_t>();
    return decode_codes<int32_t>();
}
