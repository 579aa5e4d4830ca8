// The LZW decoder. It rebuilds the encoder's dictionary as (prefix code, last byte) pairs and
// writes each code's string straight into its window, where the caller takes it from.
//
// Why it is fast: every entry's string is the previous code's string plus one byte, and the
// previous string was just written out, so an entry is born with a known place in the output and a
// known length. A code whose string is still in the buffer is one short copy; so is a byte value,
// copied from a fixed table of all 256, so literals and strings take the same path. A string that
// has scrolled out is walked back to front straight into the window, its length known in advance.
// Only codes whose chains are not known to be sound take the careful path with a stack and every
// check. The reader's state lives in locals for the loop and goes back to the code channel only
// when a group is refilled.
//
// A call can stop at three places: where a group has not arrived whole (needs input), where the
// window is full of bytes the caller has not taken (needs room; the code read waits in the
// context), and at the end. Each keeps the loop's place in the context.
//
// The code data carries no check, so damage shows only as a code that names a string no valid
// stream could have defined at that point: an entry not yet defined since the stream began or since
// the last reset, or a chain longer than any string of the stream's width (a loop). Either stops
// the stream after what came before is written; nothing outside the tables is ever read or written.
//
// The tables hold 65,536 entries for 16-bit codes, but a stream works only within its span: the
// codes its widths can carry. That keeps a 12-bit stream on the pages it always used.
#include "lzw/decode/decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// Slack past the longest string in the output buffer: the 16-byte copies write up to 15 bytes
// beyond a string's end.
constexpr size_t copy_slack = 64;
// The least room made before each code, whatever the width: what the decoder made when its tables
// held 4096 entries. Less would have streams of up to 12 bits fill the output buffer further
// before draining it, which brings its last pages into memory.
constexpr size_t least_code_room = 15916 + copy_slack;
// How much recent output stays in the window when it is emptied, for copies.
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
    if (len > 16) [[unlikely]] {
        for (size_t k = 16; k < len; k += 16) {
            std::memcpy(chunk, src + k, 16);
            std::memcpy(dst + k, chunk, 16);
        }
    }
}

// Where a string written at p is after the buffer moved its kept history `moved` bytes to the
// front: moved with it, or gone (null; a byte value falls back to its fixed copy). Places outside
// the buffer (the fixed byte values) stay.
inline const uint8_t* follow_move(const uint8_t* p, int code, const uint8_t* window, size_t moved) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t from = reinterpret_cast<uintptr_t>(window);
    if (at < from || at - from >= decoder_window) return p;
    if (at - from >= moved) return p - moved;
    return code < 256 ? byte_values.data() + code : nullptr;
}

// The codes a stream of the current parameters can carry: below 2^maxbits, and below 1024 for
// the widths 0 to 9 (their codes are 9 bits wide, or 10 once a 9-bit stream has grown). Every
// table index, string length and stack depth of the stream stays below it.
int code_span(const StreamParams& params) {
    const int ceiling = params.code_ceiling;
    return ceiling > 1024 ? ceiling : 1024;
}

// Marks the end of the codes taken ahead from a group; no code has this value.
constexpr int group_spent = -2;

// All eight codes of the whole group just read: the first is returned, the other seven go to
// group (as Code: int16_t up to 15 bits, which the 12-bit loop was tuned with, int32_t for 16-bit
// streams), ending with group_spent.
template <typename Code>
int take_whole_group(CodeReader& r, Code* group) {
    const int width = r.state.code_width;
    const uint32_t mask = (1u << width) - 1;
    for (int i = 1; i < 8; ++i) {
        uint32_t word;
        std::memcpy(&word, r.read_buffer + (i * width >> 3), 4);
        group[i - 1] = static_cast<Code>((word >> (i * width & 7)) & mask);
    }
    group[7] = group_spent;
    r.read_offset = static_cast<int16_t>(8 * width);
    uint32_t word;
    std::memcpy(&word, r.read_buffer, 4);
    return static_cast<int>(word & mask);
}

// The next code, exactly as read_code gives it once next_code is handed over. When that read begins
// a whole group whose width cannot change before its end, the group's other seven codes are taken
// too and put in group, ending with group_spent; they are what the next seven reads would give,
// for the width changes only once next_code passes width_limit, and next_code grows by at most one
// a code. Otherwise group holds only group_spent. code_needs_input when the group has not
// arrived whole.
template <typename Code>
int take_code(CodeReader& r, int next_code, Code* group) {
    CodeState& cs = r.state;
    cs.next_code = next_code;
    group[0] = group_spent;
    if (cs.reset_pending == 0 && r.read_offset < r.read_limit && next_code <= cs.width_limit)
        return get_code(r);
    GroupRead got = start_read_group(r);
    if (got != group_read) return got == group_none ? -1 : code_needs_input;
    const int width = cs.code_width;
    const int last_next =
        next_code + 7 < r.params.code_ceiling ? next_code + 7 : r.params.code_ceiling;
    if (r.read_limit == 7 * width + 1 && last_next <= cs.width_limit)
        return take_whole_group(r, group);
    // The first code after a refill is taken whatever read_limit says.
    uint32_t word;
    std::memcpy(&word, r.read_buffer, 4);
    r.read_offset = static_cast<int16_t>(width);
    return static_cast<int>(word & ((1u << width) - 1));
}

// Every code the copy from the output cannot take: a sound string that scrolled out of the buffer
// (walked back to front, each byte put where it belongs), the code being defined by this very step,
// and chains not known to be sound (built on the stack with every check). Writes the string at op
// and returns its length, or 0 when the chain shows damage (nothing written).
// prev_start is where the previous string, whose first byte this step may need, was written; span
// bounds the stack (code_span). Streams of long runs spend nearly all their time in its copy and
// walk: aligned on its own, so that where the code before it ends cannot change their speed.
[[gnu::noinline, gnu::aligned(64)]] size_t expand_uncommon(DecoderContext& d, int code,
                                                           int prev_code, int next_code, int span,
                                                           const uint8_t* prev_start, uint8_t* op) {
    const uint16_t* const prefix_table = d.prefix_table;
    const uint8_t* const suffix_table = d.suffix_table;
    const uint16_t* const string_length = d.string_length;
    size_t length = string_length[code];
    if (length != 0) {
        uint8_t* p = op + length;
        int c = code;
        while (c >= 256) {
            *--p = suffix_table[c];
            c = prefix_table[c];
        }
        *--p = static_cast<uint8_t>(c);
        d.string_at[code] = op;
        return length;
    }
    // A recovering reader takes only the entry being defined, and no entry at all as the first code
    // after a reset (next_code 256 in block mode; without it 256 is the first entry made). A
    // flipped bit makes one such code and leaves the rest in step, which plain reading expands
    // nearly whole: the first is read as plain reading reads it, and only a second in the same
    // segment, as shifted codes soon give, is damage (from the first).
    if (d.strict && code >= next_code &&
        (code > next_code || (next_code == 256 && d.reader.params.block_mode != 0))) {
        if (d.doubt_open) return 0;
        d.doubt_open = true;
        d.doubt_input = d.segment_input;
        d.doubt_output = d.dropped + static_cast<uint64_t>(op - d.window);
    }
    const uint8_t prev_first = prev_start[0];
    const size_t prev_length = string_length[prev_code];
    if (code >= next_code && prev_length != 0) {
        // The code being defined by this very step (a larger one only comes from damage): the
        // previous string, which ends right here, and its own first byte once more.
        copy_string(op, prev_start, prev_length);
        op[prev_length] = prev_first;
        return prev_length + 1;
    }
    uint8_t* const stack = d.expand_stack;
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

}  // namespace

void decoder_keep_doubt(DecoderContext& d, uint64_t input_to, uint64_t output_to) {
    d.doubt_open = false;
    d.kept = {d.doubt_input, d.doubt_output, input_to, output_to};
    d.has_kept = true;
}

namespace {

// The tables at the start of a stream: every byte value its own string, no entry sound above them.
void prepare_tables(DecoderContext& d) {
    CodeReader& r = d.reader;
    r.state.code_width = first_width;
    r.state.width_limit = first_width_limit;
    for (int v = 255; v >= 0; --v) {
        d.suffix_table[v] = static_cast<uint8_t>(v);
        d.string_length[v] = 1;
        d.string_at[v] = byte_values.data() + v;
    }
    const int span = code_span(r.params);
    std::memset(d.string_length + 256, 0, sizeof(uint16_t) * static_cast<size_t>(span - 256));
    // The 10-bit codes of a 9-bit stream reach above its ceiling, where nothing is ever defined:
    // no place there, so that the full dictionary's loop sends them to the careful path.
    const int ceiling = r.params.code_ceiling;
    if (span > ceiling)
        std::memset(d.string_at + ceiling, 0,
                    sizeof d.string_at[0] * static_cast<size_t>(span - ceiling));
    d.next_code = r.params.block_mode ? 257 : 256;
    d.group[0] = group_spent;
    d.group_next = 0;
    d.held_code = -1;
    r.last_group_bytes = 0;
    r.end_after_reset = false;
    // The first segment begins with the code data, before any byte is expanded.
    d.segment_input = d.trusted_input = r.consumed;
    d.segment_output = d.trusted_output = d.dropped + d.made;
    d.stage = decoder_first_code;
}

// The loop's place, kept in registers through it.
struct LoopPlace {
    int next_code;
    int prev_code;
    const uint8_t* prev_start;
    uint8_t* op;
};

enum CodeOutcome { code_expanded, code_waits_for_room, code_damaged };

struct DrainedPlace {
    uint8_t* op;
    const uint8_t* prev_start;
};

// Everything written is taken: the recent part stays at the front for copies. Out of line, as it
// is rare, so that each loop that expands codes stays small; the places come and go by value.
[[gnu::noinline]] DrainedPlace drain_window(DecoderContext& d, uint8_t* op,
                                            const uint8_t* prev_start, int next_code) {
    uint8_t* const window = d.window;
    const size_t have = static_cast<size_t>(op - window);
    size_t keep = have < history_kept ? have : history_kept;
    if (keep > decoder_window / 2) keep = decoder_window / 2;
    const size_t moved = have - keep;
    std::memmove(window, op - keep, keep);
    d.taken = keep;
    d.dropped += moved;
    if (moved != 0) {
        // Entries from next_code up have no sound length, so their places are never read.
        const int literals = next_code < 256 ? next_code : 256;
        for (int c = 0; c < literals; ++c)
            d.string_at[c] = follow_move(d.string_at[c], c, window, moved);
        // An entry's place is in the window or null (never a byte value's), so one unsigned test
        // tells whether it moves or goes; whether it does is as good as random, so there is no
        // branch on it (at 16 bits there are 65,280 of them). Eight places all null are passed
        // over: in long runs nearly all are, in other streams hardly ever eight together, so that
        // branch is foreseen.
        const uintptr_t kept_from = reinterpret_cast<uintptr_t>(window) + moved;
        const uintptr_t kept_span = decoder_window - moved;
        const auto follow_entry = [&](int c) __attribute__((always_inline)) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(d.string_at[c]);
            const uintptr_t stays = 0 - static_cast<uintptr_t>(at - kept_from < kept_span);
            d.string_at[c] = reinterpret_cast<const uint8_t*>((at - moved) & stays);
        };
        int c = 256;
        for (; c + 8 <= next_code; c += 8) {
            uintptr_t any = 0;
            for (int k = 0; k < 8; ++k) any |= reinterpret_cast<uintptr_t>(d.string_at[c + k]);
            if (any == 0) continue;
            for (int k = 0; k < 8; ++k) follow_entry(c + k);
        }
        for (; c < next_code; ++c) follow_entry(c);
        prev_start = follow_move(prev_start, decoder_entries, window, moved);
    }
    return {window + keep, prev_start};
}

// The window's room for a code, made by draining it when the caller has taken all it holds; false
// when the caller has not, and the code must wait.
[[gnu::always_inline]] inline bool make_code_room(DecoderContext& d, LoopPlace& at,
                                                  uint8_t* room_end) {
    if (at.op <= room_end) [[likely]]
        return true;
    if (at.op != d.window + d.taken) return false;
    const DrainedPlace drained = drain_window(d, at.op, at.prev_start, at.next_code);
    at.op = drained.op;
    at.prev_start = drained.prev_start;
    return true;
}

// The entry the code just written defines, while the dictionary is not full: the previous string
// and this one's first byte.
[[gnu::always_inline]] inline void define_entry(DecoderContext& d, LoopPlace& at,
                                                uint8_t first_byte, int code_ceiling) {
    if (at.next_code >= code_ceiling) return;
    const int n = at.next_code;
    d.prefix_table[n] = static_cast<uint16_t>(at.prev_code);
    d.suffix_table[n] = first_byte;
    // Sound when the prefix is: then the new string is the previous one and this first byte,
    // which sit side by side in the window.
    const size_t prefix_length = d.string_length[at.prev_code];
    d.string_length[n] = static_cast<uint16_t>(prefix_length != 0 ? prefix_length + 1 : 0);
    // An entry with no sound length has no place either, so that once the dictionary is full the
    // place alone tells whether the copy can be made.
    d.string_at[n] = prefix_length != 0 ? at.prev_start : nullptr;
    at.next_code = n + 1;
}

// One code after any reset handling: room in the window, its string written at op, the entry it
// defines. Inlined into the loop and into the resumption before it, so that the loop itself has a
// single entry (a jump into its middle would cost the compiler its loop optimisations).
[[gnu::always_inline]] inline CodeOutcome expand_code(DecoderContext& d, LoopPlace& at, int code,
                                                      int code_ceiling, int span,
                                                      uint8_t* room_end) {
    // The tables are reached through d alone: each access is one load at a fixed displacement
    // from it, with no register of its own.
    if (!make_code_room(d, at, room_end)) [[unlikely]]
        return code_waits_for_room;
    uint8_t* const op = at.op;
    size_t length = d.string_length[code];
    const uint8_t* from = d.string_at[code];
    uint8_t first_byte;
    // A sound length means the code is defined in this block (entries from next_code up are all
    // 0), so one test covers byte values and every string still in the window.
    if (length != 0 && from != nullptr) [[likely]] {
        first_byte = from[0];
        copy_string(op, from, length);
        d.string_at[code] = op;
    } else {
        length = expand_uncommon(d, code, at.prev_code, at.next_code, span, at.prev_start, op);
        if (length == 0) return code_damaged;
        first_byte = op[0];
    }
    define_entry(d, at, first_byte, code_ceiling);
    at.prev_code = code;
    at.prev_start = op;
    at.op = op + length;
    return code_expanded;
}

// expand_code's common way alone: false, with nothing done, when the code needs any other (no
// room, a string that cannot be copied), which the caller then takes with expand_code. It is
// unrolled eight times a group, so the rare ways are kept out of it.
[[gnu::always_inline]] inline bool expand_code_fast(DecoderContext& d, LoopPlace& at, uint32_t code,
                                                    int code_ceiling, uint8_t* room_end) {
    uint8_t* const op = at.op;
    if (op > room_end) [[unlikely]]
        return false;
    const size_t length = d.string_length[code];
    const uint8_t* const from = d.string_at[code];
    if (length == 0 || from == nullptr) [[unlikely]]
        return false;
    const uint8_t first_byte = from[0];
    copy_string(op, from, length);
    d.string_at[code] = op;
    define_entry(d, at, first_byte, code_ceiling);
    at.prev_code = static_cast<int>(code);
    at.prev_start = op;
    at.op = op + length;
    return true;
}

// One code the common way once the dictionary is full (false, with nothing done, when it needs
// another way): nothing is defined, and every code the width carries is an entry of this block or
// never one (above a 9-bit stream's ceiling, the reset code's placeholder), whose place is null
// when its string cannot be copied (no sound length, scrolled out, never one). A string copied from
// a place written a few codes before has to wait until those stores are done, so with keeps_places
// a code keeps its place until it is older than `stale` (the group's first place less far_place)
// and only then moves to the copy just made: the copy stays within the history the window keeps.
// Without, it always moves to its latest copy: at 14 bits and more, where the tables outgrow the
// first-level cache, a place stored only once its own load is done costs more than it saves.
constexpr uintptr_t far_place = 1 << 15;
template <bool keeps_places>
[[gnu::always_inline]] inline bool expand_full_code_fast(DecoderContext& d, LoopPlace& at,
                                                         uint32_t code, uint8_t* room_end,
                                                         uintptr_t stale) {
    uint8_t* const op = at.op;
    if (op > room_end) [[unlikely]]
        return false;
    const uint8_t* const from = d.string_at[code];
    if (from == nullptr) [[unlikely]]
        return false;
    const size_t length = d.string_length[code];
    copy_string(op, from, length);
    // Stored either way: a branch here would go each way too often to be foreseen.
    d.string_at[code] = !keeps_places || reinterpret_cast<uintptr_t>(from) < stale ? op : from;
    at.prev_code = static_cast<int>(code);
    at.prev_start = op;
    at.op = op + length;
    return true;
}

// The same code by every way, the rare ones included: room made, a string that cannot be copied
// walked or found damaged.
template <bool keeps_places>
[[gnu::always_inline]] inline CodeOutcome expand_full_code(DecoderContext& d, LoopPlace& at,
                                                           uint32_t code, int span,
                                                           uint8_t* room_end, uintptr_t stale) {
    if (!make_code_room(d, at, room_end)) [[unlikely]]
        return code_waits_for_room;
    if (expand_full_code_fast<keeps_places>(d, at, code, room_end, stale)) return code_expanded;
    uint8_t* const op = at.op;
    const size_t length = expand_uncommon(d, static_cast<int>(code), at.prev_code, at.next_code,
                                          span, at.prev_start, op);
    if (length == 0) return code_damaged;
    at.prev_code = static_cast<int>(code);
    at.prev_start = op;
    at.op = op + length;
    return code_expanded;
}

// Code i of a whole group of width-bit codes, from its first 16 bytes as two words.
template <int width, int i>
[[gnu::always_inline]] inline uint32_t code_in_group(uint64_t low, uint64_t high) {
    constexpr uint32_t mask = (1u << width) - 1;
    constexpr int bit = i * width;
    if constexpr (bit + width <= 64)
        return static_cast<uint32_t>(low >> bit) & mask;
    else if constexpr (bit >= 64)
        return static_cast<uint32_t>(high >> (bit - 64)) & mask;
    else
        return static_cast<uint32_t>((low >> bit) | (high << (64 - bit))) & mask;
}

// Code i of a whole group, its place known only at run time.
template <int width>
inline uint32_t code_at(uint64_t low, uint64_t high, int i) {
    constexpr uint32_t mask = (1u << width) - 1;
    const int bit = i * width;
    if (bit + width <= 64) return static_cast<uint32_t>(low >> bit) & mask;
    if (bit >= 64) return static_cast<uint32_t>(high >> (bit - 64)) & mask;
    return static_cast<uint32_t>((low >> bit) | (high << (64 - bit))) & mask;
}

// How a run of whole groups ended: code is the one that ended it (the reset code, for the caller
// to take, or the code that waits for room or shows damage), rest the place in its group of the
// code after it; or code is group_spent at a group's end, with `again` when only the width step
// or the dictionary filling up stopped the run, so that a run at the next width or a full one can
// follow at once.
struct GroupsExit {
    LoopPlace at;
    int code;
    int rest;
    CodeOutcome outcome;
    bool again;
};

// The reader as the code by code way leaves it after reading the whole group that ends at next,
// all of whose codes are taken (the caller takes them ahead from read_buffer).
inline void leave_whole_group(CodeReader& r, const uint8_t* next, int width) {
    std::memcpy(r.read_buffer, next - width, static_cast<size_t>(width));
    r.next = next;
    r.read_offset = static_cast<int16_t>(8 * width);
    r.read_limit = static_cast<int16_t>(7 * width + 1);
}

// Code k of a group taken the common way, while filling or once full; false, with nothing done,
// when it is the reset code or needs another way. Once full, the reset code needs no test of its
// own here: in block mode its place is null (set on the way into the full dictionary's runs; the
// entry 256 made after a reset is a placeholder no code ever names), so it goes the other way,
// where it is tested for.
template <int width, int k, bool adds_entry, bool keeps_places>
[[gnu::always_inline]] inline bool is_common_code(DecoderContext& d, LoopPlace& at, uint64_t low,
                                                  uint64_t high, int code_ceiling,
                                                  uint8_t* room_end, uint32_t reset_value,
                                                  uintptr_t stale) {
    const uint32_t code = code_in_group<width, k>(low, high);
    if (adds_entry && code == reset_value) return false;
    if constexpr (adds_entry)
        return expand_code_fast(d, at, code, code_ceiling, room_end);
    else
        return expand_full_code_fast<keeps_places>(d, at, code, room_end, stale);
}

// Whole groups at one width, entered at a group's end with no reset pending and the width step
// already made. Each group is read straight from the input and its eight codes are unpacked in
// registers, as a whole group is read exactly the code by code reader's way; the run stops where
// that reader would read anything else: a group that has not arrived whole (or the data's end), a
// reset code (reset_value: 256 in block mode, else a value no code takes), or, while entries are
// still added (adds_entry), a group within which the width would change, and the dictionary
// filling up. Once the dictionary is full (adds_entry false) nothing is defined any more and the
// width never changes, so only the reset code can end it. The places come and go by value, so
// that the main loop keeps its own in registers.
template <int width, bool adds_entry>
[[gnu::noinline]] GroupsExit expand_groups(DecoderContext& d, LoopPlace at, int width_limit,
                                           int code_ceiling, int span, uint8_t* room_end,
                                           uint32_t reset_value) {
    CodeReader& r = d.reader;
    const uint8_t* next = r.next;
    const uint8_t* const end = r.end;
    bool again = false;
    for (;;) {
        if constexpr (adds_entry) {
            if (at.next_code == code_ceiling) {
                again = true;
                break;
            }
            const int last_next = at.next_code + 7 < code_ceiling ? at.next_code + 7 : code_ceiling;
            if (last_next > width_limit) {
                again = at.next_code > width_limit;
                break;
            }
        }
        if (end - next < width) break;
        // The group's words straight from the input (bytes just stored to read_buffer would
        // reach a wider load only once those stores are done), neither load reaching past the
        // group, whose last byte may be the input's.
        uint64_t low, high;
        std::memcpy(&low, next, 8);
        if constexpr (width <= 12) {
            uint32_t top;
            std::memcpy(&top, next + width - 4, 4);
            high = top >> 8 * (12 - width);
        } else {
            std::memcpy(&high, next + width - 8, 8);
            high >>= 8 * (16 - width);
        }
        next += width;
        const uintptr_t stale = reinterpret_cast<uintptr_t>(at.op) - far_place;
        constexpr bool keeps_places = width <= 13;
        int i = 0;
        // The common way unrolled, so that each code's place in the words is a constant; it stops
        // at the first code that needs anything else.
        [&]<int... k>(std::integer_sequence<int, k...>) {
            ((is_common_code<width, k, adds_entry, keeps_places>(d, at, low, high, code_ceiling,
                                                                 room_end, reset_value, stale) &&
              (++i, true)) &&
             ...);
        }
        (std::make_integer_sequence<int, 8>{});
        // The rest of the group, if any, a code at a time by every way: one copy of the rare
        // ways for the loop, not one for each code's place.
        for (; i < 8; ++i) {
            const uint32_t code = code_at<width>(low, high, i);
            CodeOutcome outcome = code_expanded;
            if (code != reset_value) {
                if constexpr (adds_entry)
                    outcome =
                        expand_code(d, at, static_cast<int>(code), code_ceiling, span, room_end);
                else
                    outcome = expand_full_code<keeps_places>(d, at, code, span, room_end, stale);
                if (outcome == code_expanded) continue;
            }
            leave_whole_group(r, next, width);
            return {at, static_cast<int>(code), i, outcome, false};
        }
    }
    // The group read exactly as start_read_group reads a whole one: read_buffer outlives the
    // stream, and what it holds shapes a short read to come. Only the last group read leaves its
    // mark, so it is stored only on the way out.
    if (next != r.next) leave_whole_group(r, next, width);
    return {at, group_spent, 0, code_expanded, again};
}

// Runs of whole groups from a group's end on, each at the width the reader would take next, for
// as long as they can go on: while filling, through each width step, and into the full
// dictionary's loop. A full dictionary has its widest codes: maxbits, or 10 for a 9-bit stream.
GroupsExit expand_whole_groups(DecoderContext& d, LoopPlace at, bool block_mode, int code_ceiling,
                               int span, uint8_t* room_end) {
    CodeReader& r = d.reader;
    CodeState& cs = r.state;
    // Codes are below 65,536, so without block mode no code is taken for the reset code.
    const uint32_t reset_value = block_mode ? reset_code : 1u << 16;
    for (;;) {
        // The width step the reader makes before its next read.
        cs.next_code = at.next_code;
        if (cs.next_code > cs.width_limit) {
            widen_code(r.params, cs);
            // The rest of the group before, if any, is dropped, as the refill drops it.
            r.read_offset = r.read_limit;
        }
        const int limit = cs.width_limit;
        GroupsExit left = {at, group_spent, 0, code_expanded, false};
        if (at.next_code == code_ceiling) {
            if (block_mode) d.string_at[reset_code] = nullptr;
            switch (cs.code_width) {
#define MORVEK_FULL_WIDTH(w)                                                                     \
    case w:                                                                                      \
        left = expand_groups<w, false>(d, at, limit, code_ceiling, span, room_end, reset_value); \
        break;
                MORVEK_FULL_WIDTH(10)
                MORVEK_FULL_WIDTH(11)
                MORVEK_FULL_WIDTH(12)
                MORVEK_FULL_WIDTH(13)
                MORVEK_FULL_WIDTH(14)
                MORVEK_FULL_WIDTH(15)
                MORVEK_FULL_WIDTH(16)
#undef MORVEK_FULL_WIDTH
            default: break;
            }
        } else {
            switch (cs.code_width) {
#define MORVEK_FILLING_WIDTH(w)                                                                 \
    case w:                                                                                     \
        left = expand_groups<w, true>(d, at, limit, code_ceiling, span, room_end, reset_value); \
        break;
                MORVEK_FILLING_WIDTH(9)
                MORVEK_FILLING_WIDTH(10)
                MORVEK_FILLING_WIDTH(11)
                MORVEK_FILLING_WIDTH(12)
                MORVEK_FILLING_WIDTH(13)
                MORVEK_FILLING_WIDTH(14)
                MORVEK_FILLING_WIDTH(15)
                MORVEK_FILLING_WIDTH(16)
#undef MORVEK_FILLING_WIDTH
            default: break;
            }
        }
        if (!left.again) {
            cs.next_code = left.at.next_code;
            return left;
        }
        at = left.at;
    }
}

// Keeps the loop's place in the context for the next call. The place comes by value: its address
// never taken, it stays in registers through the loop.
template <typename Code>
CodecResult save_place(DecoderContext& d, LoopPlace at, const Code* group, const Code* gp,
                       CodecResult result) {
    d.reader.state.next_code = at.next_code;
    for (int k = 0; k < 8; ++k) d.group[k] = group[k];
    d.group_next = static_cast<uint8_t>(gp - group);
    d.next_code = at.next_code;
    d.prev_code = at.prev_code;
    d.prev_start = at.prev_start;
    d.made = static_cast<size_t>(at.op - d.window);
    return result;
}

// The stream's first code, which must be a byte value: written as it is, and the code after it
// in its group, if any, made next. Returns that code (group_spent for none), or code_needs_input,
// -1 at the data's end, or damaged_first for a first code above 255.
constexpr int damaged_first = -5;
static_assert(damaged_first != code_needs_input && damaged_first != group_spent);
template <typename Code>
[[gnu::always_inline]] inline int take_first_code(DecoderContext& d, LoopPlace& at, Code* group,
                                                  const Code*& gp) {
    int code = take_code(d.reader, at.next_code, group);
    gp = group;
    if (code == code_needs_input || code == -1) return code;
    if (code > 255) return damaged_first;
    at.prev_code = code;
    at.prev_start = at.op;
    *at.op++ = static_cast<uint8_t>(code);
    d.stage = decoder_coding;
    return *gp++;
}

// The code to go on with after a call that stopped on a code waiting for room, or after a reset
// code: the held code, or the one after the reset (code_needs_input or -1 when there is none yet).
template <typename Code>
[[gnu::always_inline]] inline int take_resumed_code(DecoderContext& d, LoopPlace& at, Code* group,
                                                    const Code*& gp) {
    if (d.held_code >= 0) {
        const int code = d.held_code;
        d.held_code = -1;
        return code;
    }
    const int code = take_code(d.reader, at.next_code, group);
    gp = group;
    if (code == -1) d.reader.end_after_reset = true;
    return code;
}

// A reset code: the dictionary starts again and a new segment begins where the reader stands
// (the reset's group is read whole), the last one becoming trusted once it was long enough.
[[gnu::always_inline]] inline void begin_block(DecoderContext& d, LoopPlace& at) {
    CodeReader& r = d.reader;
    r.state.reset_pending = 1;
    // Only entries below next_code can have a length; those from it up are still 0.
    if (at.next_code > 256)
        std::memset(d.string_length + 256, 0,
                    sizeof(uint16_t) * static_cast<size_t>(at.next_code - 256));
    // The entry made after the first code of the new block is a placeholder at 256.
    at.next_code = 256;
    const uint64_t here = r.consumed + static_cast<uint64_t>(r.next - r.base);
    if (here - d.segment_input >= d.trust_distance) {
        d.trusted_input = d.segment_input;
        d.trusted_output = d.segment_output;
    }
    d.segment_input = here;
    d.segment_output = d.dropped + static_cast<uint64_t>(at.op - d.window);
    if (d.doubt_open) [[unlikely]]
        decoder_keep_doubt(d, here, d.segment_output);
}

// Where damage showed, for recovery: the group it is in, and the output from the doubt that was
// open or from here. The group's half read is dropped.
inline void note_damage(DecoderContext& d, const LoopPlace& at) {
    CodeReader& r = d.reader;
    d.damage_input = group_offset(r);
    d.damage_output =
        d.doubt_open ? d.doubt_output : d.dropped + static_cast<uint64_t>(at.op - d.window);
    d.doubt_open = false;
    drop_read_group(r);
    d.stage = decoder_stopped;
}

template <typename Code>
CodecResult decode_codes(DecoderContext& d) {
    CodeReader& r = d.reader;
    CodeState& cs = r.state;
    const bool block_mode = r.params.block_mode != 0;
    // The reset code, or a value no code takes when there is none.
    const int reset_value = block_mode ? reset_code : -3;
    const int code_ceiling = r.params.code_ceiling;
    const int span = code_span(r.params);
    // Room made in the window before each code: the longest string of the stream.
    const size_t code_room = std::max(static_cast<size_t>(span) + copy_slack, least_code_room);
    uint8_t* const room_end = d.window + decoder_window - code_room;

    Code group[8];
    for (int k = 0; k < 8; ++k) group[k] = static_cast<Code>(d.group[k]);
    const Code* gp = group + d.group_next;
    LoopPlace at = {d.next_code, d.prev_code, d.prev_start, d.window + d.made};
    CodeOutcome outcome = code_expanded;
    int code;

    // Where the last call stopped: before the stream's first code, on a code that waited for room
    // (past any reset), after a reset code, or before a group's first code.
    if (d.stage == decoder_first_code) {
        code = take_first_code(d, at, group, gp);
        if (code == code_needs_input) goto needs_input;
        if (code == -1) goto finished;
        if (code == damaged_first) goto damaged;
    } else if (d.held_code >= 0 || d.stage == decoder_after_reset) {
        code = take_resumed_code(d, at, group, gp);
        if (code == code_needs_input) goto needs_input;
        if (code == -1) goto finished;
        d.stage = decoder_coding;
        outcome = expand_code(d, at, code, code_ceiling, span, room_end);
        if (outcome != code_expanded) goto stopped;
        code = *gp++;
    } else {
        code = group_spent;
    }
    if (code < 0) {
        code = take_code(r, at.next_code, group);
        gp = group;
        if (code == code_needs_input) goto needs_input;
    }
    while (code > -1) {
        if (code == reset_value) {
            begin_block(d, at);
            if (d.has_kept) [[unlikely]] {
                // The stretch read through ends here: the caller takes it before the next segment
                // is read, however much input it gave.
                d.stage = decoder_after_reset;
                return save_place(d, at, group, gp, codec_needs_room);
            }
            code = take_code(r, at.next_code, group);
            gp = group;
            if (code == code_needs_input) {
                d.stage = decoder_after_reset;
                goto needs_input;
            }
            if (code == -1) {
                r.end_after_reset = true;
                break;
            }
        }
        outcome = expand_code(d, at, code, code_ceiling, span, room_end);
        if (outcome != code_expanded) [[unlikely]]
            goto stopped;
        code = *gp++;
        if (code < 0) [[unlikely]] {
            // At a group's end, or where the width step drops the rest of a group.
            if (cs.reset_pending == 0 &&
                (r.read_offset >= r.read_limit || at.next_code > cs.width_limit)) {
                const GroupsExit left =
                    expand_whole_groups(d, at, block_mode, code_ceiling, span, room_end);
                at = left.at;
                code = left.code;
                outcome = left.outcome;
                if (code != group_spent) {
                    take_whole_group(r, group);
                    gp = group + left.rest;
                    if (outcome != code_expanded) goto stopped;
                    continue;
                }
            }
            code = take_code(r, at.next_code, group);
            gp = group;
            if (code == code_needs_input) goto needs_input;
        }
    }

finished:
    d.stage = decoder_ended;
    return save_place(d, at, group, gp, codec_done);
needs_input:
    return save_place(d, at, group, gp, codec_needs_input);
stopped:
    if (outcome == code_waits_for_room) {
        d.held_code = code;
        return save_place(d, at, group, gp, codec_needs_room);
    }
damaged:
    note_damage(d, at);
    return save_place(d, at, group, gp, codec_damaged);
}

}  // namespace

void decoder_start_run(DecoderContext& d) {
    std::memset(&d.reader, 0, sizeof d.reader);
    d.stage = decoder_idle;
    d.taken = 0;
    d.made = 0;
}

CodecResult decoder_begin_stream(DecoderContext& d, bool no_header, int maxbits, bool block_mode) {
    CodeReader& r = d.reader;
    if (no_header) {
        if (maxbits < first_width || maxbits > largest_read_bits) return codec_bad_parameters;
        r.params.maxbits = static_cast<int16_t>(maxbits);
        r.params.block_mode = block_mode ? flag_block_mode : 0;
        set_code_ceiling(r.params);
    }
    // A stream given up half read leaves no part of its group behind.
    if (d.stage != decoder_idle && d.stage != decoder_ended) drop_read_group(r);
    d.no_header = no_header;
    d.header_count = 0;
    d.header = {0, -1};
    d.taken = 0;
    d.made = 0;
    d.dropped = 0;
    d.damage_input = 0;
    d.damage_output = 0;
    d.strict = false;
    d.trust_distance = 0;
    d.doubt_open = false;
    d.has_kept = false;
    d.held_code = -1;
    r.consumed = 0;
    r.state.reset_pending = 0;
    d.stage = decoder_header;
    return codec_done;
}

CodecResult decoder_read_header(DecoderContext& d, const uint8_t** next, const uint8_t* end,
                                bool last) {
    if (d.stage == decoder_idle) return codec_bad_parameters;
    if (d.stage != decoder_header) return codec_done;
    if (!d.no_header) {
        // A byte at a time into the context, until the header is whole or judged.
        const uint8_t* p = *next;
        HeaderVerdict verdict;
        for (;;) {
            size_t used;
            verdict = read_stream_header(d.header_bytes, d.header_count, last && p == end,
                                         &d.header, &d.reader.params, &used);
            if (verdict != header_incomplete || p == end) break;
            d.header_bytes[d.header_count++] = *p++;
        }
        d.reader.consumed += static_cast<uint64_t>(p - *next);
        *next = p;
        if (verdict == header_incomplete) return codec_needs_input;
        if (verdict == header_not_compressed) return codec_not_compressed;
        if (verdict == header_too_wide) return codec_too_wide;
    }
    prepare_tables(d);
    return codec_done;
}

CodecResult decoder_step(DecoderContext& d, const uint8_t** next, const uint8_t* end, bool last) {
    if (d.stage == decoder_header) {
        CodecResult header = decoder_read_header(d, next, end, last);
        if (header != codec_done) return header;
    }
    if (d.stage == decoder_ended) return codec_done;
    if (d.stage == decoder_stopped) return codec_damaged;
    if (d.stage == decoder_idle) return codec_bad_parameters;
    CodeReader& r = d.reader;
    r.next = *next;
    r.base = *next;
    r.end = end;
    r.last = last;
    CodecResult result = codec_needs_input;
    if (finish_staged_group(r))
        result = r.params.maxbits <= 15 ? decode_codes<int16_t>(d) : decode_codes<int32_t>(d);
    r.consumed += static_cast<uint64_t>(r.next - r.base);
    *next = r.next;
    return result;
}
