// The LZW encoder. The dictionary is an open-addressing hash table of 5003 slots keyed by
// (byte, prefix code). Its probe order, and the rule that a slot holding key 0 ends a probe like an
// empty one, decide which strings are found and therefore the exact bytes of every stream, so that
// table's probe is kept exactly as it is.
//
// It is only probed to place a new string, though, and then only which slots are taken matters. The fixed probe finds a key exactly when the key
// is in the table: slots go back to empty only at a wipe and a positive key is never overwritten, so
// the slots a key's probe passed when it was placed are still taken by the time it is looked up.
// The one exception is key 0 (byte 0 after prefix 0): a later probe that stops on its slot places
// its own key there, and key 0 is gone. So lookups go to a second, sparse table holding every key
// but 0, with key 0's code kept on its own and forgotten when its slot is taken; once the
// dictionary is full (most of a long input in block mode) the 5003-slot table is not touched at all.
// Its keys and codes are never read back, so only a bit per slot and key 0's slot are kept.
//
// Once the dictionary is full, block mode checks the compression ratio every 10000 input bytes and
// empties the dictionary (reset code 256) as soon as the ratio stops improving.
#include "lzw/encoder.h"

#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/stream_header.h"
#include "lzw/tables.h"
#include "platform/console.h"
#include "platform/stream.h"

#include <cstring>

namespace {

constexpr int64_t check_interval = 10000;
constexpr int64_t shifted_ratio_threshold = 0x007FFFFF;

// Counts are 64-bit so that inputs past 2 GiB still give the right ratio, statistics and no-gain
// decision; below 2^31 every value equals what 32-bit counting gives.
int64_t input_tally;
int64_t best_ratio;
int64_t next_check;
// The code of key 0 while the 5003-slot table holds it, else -1.
int32_t key0_code;
// Its slot in the fixed table, else -1.
int32_t key0_slot;
// How many strings codec_tables.encoder.placed holds.
int placed_count;

// The lookup table's home slot for (byte, prefix) is the prefix code XOR a scrambled form of the
// byte: the byte's part is ready before the prefix code is known, so a chain of matches waits on
// one XOR and one load per byte. (A multiplicative hash of both spread the keys no better on the
// benchmark inputs and made that chain several cycles longer.)
constexpr uint32_t hash_factor = 0x9E3779B1u;
constexpr int hash_shift = 32 - lookup_bits;

// The encoder hands its output over in slices of this size rather than filling the whole output
// buffer: a megabyte of output streaming through the cache would push the lookup table out of it.
constexpr ptrdiff_t output_window = 32 * 1024;

// Bytes in [from, to) that count twice in conversion mode.
int64_t count_line_feeds(const uint8_t* from, const uint8_t* to) {
    int64_t n = 0;
    for (; from < to; ++from) n += *from == '\n';
    return n;
}

// The fixed table itself is not stored: all that its probe needs is which slots hold a positive
// key (a bit each, 626 bytes) and which one holds key 0. The probe moves on over positive keys and
// stops on an empty slot or on key 0's, except that the first slot stops it only when empty.
int insertion_slot(const uint64_t* taken, int key0_slot, int c, int prefix) {
    int i = (c << byte_shift) ^ prefix;
    auto is_taken = [taken](int s) { return (taken[s >> 6] >> (s & 63)) & 1; };
    if (!is_taken(i) && i != key0_slot) return i;
    int step = i == 0 ? 1 : slot_count - i;
    do {
        i -= step;
        if (i < 0) i += slot_count;
    } while (is_taken(i));
    return i;
}

}  // namespace

CodecTables codec_tables;

namespace {

void wipe_hash() {
    std::memset(codec_tables.encoder.slot_taken, 0, sizeof codec_tables.encoder.slot_taken);
    std::memset(codec_tables.encoder.lookup, 0, sizeof codec_tables.encoder.lookup);
    key0_code = -1;
    key0_slot = -1;
    placed_count = 0;
}

void check_ratio() {
    next_check = input_tally + check_interval;
    int64_t ratio;
    if (input_tally > shifted_ratio_threshold) {
        ratio = output_tally >> 8;
        ratio = ratio == 0 ? 0x7FFFFFFF : input_tally / ratio;
    } else {
        ratio = (input_tally * 256) / output_tally;
    }
    if (ratio > best_ratio) {
        best_ratio = ratio;
        return;
    }
    best_ratio = 0;
    wipe_hash();
    code_state.next_code = 257;
    code_state.reset_pending = 1;
    write_code(reset_code);
}

}  // namespace

void reset_encoder() {
    input_tally = 0;
    best_ratio = 0;
    next_check = 0;
    key0_code = 0;
    key0_slot = 0;
    placed_count = 0;
    std::memset(&codec_tables, 0, sizeof codec_tables);
}

void show_percentage(int64_t num, int64_t den) {
    int64_t q;
    if (num > 214748 || num < -214748) {
        int64_t scale = den / 10000;
        q = num / (scale == 0 ? 1 : scale);
    } else {
        q = (10000 * num) / den;
    }
    if (q < 0) {
        write_error_text("-");
        q = -q;
    }
    // Whole and hundredths are printed as the 16-bit integers they always were.
    write_error_format("%d.%02d%%", static_cast<int16_t>(q / 100), static_cast<int16_t>(q % 100));
}

namespace {

// The byte loop's state: the code writer's and the dictionary's. It lives in locals through the
// loop (stores into the tables could otherwise alias globals) and goes back to the globals around
// the rare calls that read or change them.
struct LoopState {
    GroupWriter writer;
    uint8_t group[group_bytes];
    int width;
    int width_limit;
    int next_code;
    int32_t key0;       // key0_code
    int32_t key0_slot;
    int placed;         // placed_count
    // The group ends once it holds 8 codes, or at once when next_code has passed the width's
    // limit: both fold into one bound on the writer's bits.
    int group_end;
};

void load_loop(LoopState& st) {
    load_group_writer(st.writer, st.group);
    st.width = code_state.code_width;
    st.width_limit = code_state.width_limit;
    st.next_code = code_state.next_code;
    st.key0 = key0_code;
    st.key0_slot = key0_slot;
    st.placed = placed_count;
    st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
}

void save_loop(const LoopState& st) {
    store_group_writer(st.writer, st.group);
    code_state.next_code = static_cast<int16_t>(st.next_code);
    key0_code = st.key0;
    key0_slot = st.key0_slot;
    placed_count = st.placed;
}

// Writes one code. A full group with no width change, and room for it, goes out and into
// group_buffer without a call (two overlapping 8-byte moves cover its 9 to 12 bytes and nothing
// past them); everything else takes the code writer's own path.
inline void emit_code(LoopState& st, uint32_t code) {
    pack_code(st.writer, st.group, code, st.width);
    if (st.writer.bits < st.group_end) return;
    Stream& out = current_output;
    GroupWriter& w = st.writer;
    if (w.bits == 8 * st.width && st.next_code <= st.width_limit && !out.error && out.end - out.next >= 12) {
        uint64_t head, tail;
        std::memcpy(&head, st.group, 8);
        std::memcpy(&tail, st.group + st.width - 8, 8);
        std::memcpy(out.next, &head, 8);
        std::memcpy(out.next + st.width - 8, &tail, 8);
        std::memcpy(group_buffer, &head, 8);
        std::memcpy(group_buffer + st.width - 8, &tail, 8);
        out.next += st.width;
        output_tally += st.width;
        if (out.next - out.buffer >= output_window) stream_drain(out);
        w.bits = 0;
        w.filled = 0;
    } else {
        save_loop(st);
        end_code_group();
        load_loop(st);
    }
}

// The run's fixed inputs for one stream.
struct StreamSetup {
    int code_ceiling;
    bool block_mode;
    int newline_extra;  // 1 when line feeds count twice
};

// Runs the ratio check on a full dictionary at the given tally. True when it emptied the
// dictionary (the reset code is then written).
bool ratio_check_resets(LoopState& st, int64_t tally) {
    input_tally = tally;
    save_loop(st);
    check_ratio();
    load_loop(st);
    return st.next_code != stream_params.code_ceiling;
}

// The filling phase: the byte loop over [p, end) that places a string after every code. It
// returns once the dictionary has just become full (unless `keep_full` is set: then it goes on
// with the lookup table until a reset), or at end. `tally` is exact at the returned position.
const uint8_t* fill_dictionary(LoopState& st, const StreamSetup& setup, const uint8_t* p,
                               const uint8_t* const end, uint32_t& match_io, int64_t& tally,
                               bool& keep_full) {
    uint64_t* taken = codec_tables.encoder.slot_taken;
    uint32_t* lookup = codec_tables.encoder.lookup;
    uint32_t* placed = codec_tables.encoder.placed;
    const int code_ceiling = setup.code_ceiling;
    const int newline_extra = setup.newline_extra;
    // The tally is brought up to date only when a ratio check may be due, and on leaving: until
    // `counted` it is exact, and the bytes after it add at most 1 + newline_extra each.
    const uint8_t* counted = p;
    uint32_t match = match_io;
    while (p < end) {
        uint32_t c = *p++;
        uint32_t packed = c << 24 | match << 12;
        uint32_t h = (match ^ ((c * hash_factor) >> hash_shift)) & (lookup_slots - 1);
        uint32_t entry = lookup[h];
        // An entry matches when only its code differs. Codes are never 0, so an empty slot
        // (0) matches nothing, not even key 0, whose packed form is 0 too.
        while (((entry ^ packed) - 1) >= 4095u) {
            if (entry == 0) break;
            h = (h + 1) & (lookup_slots - 1);
            entry = lookup[h];
        }
        if (entry != 0) {
            match = entry & 0xFFF;
            continue;
        }
        if (packed == 0 && st.key0 >= 0) {
            match = static_cast<uint32_t>(st.key0);
            continue;
        }

        emit_code(st, match);
        uint32_t prefix = match;
        match = c;
        if (st.next_code < code_ceiling) {
            int i = insertion_slot(taken, st.key0_slot, static_cast<int>(c), static_cast<int>(prefix));
            if (packed == 0) {
                st.key0 = st.next_code;
                st.key0_slot = i;
            } else {
                if (i == st.key0_slot) {  // key 0's slot taken: it is no longer found
                    st.key0 = -1;
                    st.key0_slot = -1;
                }
                taken[i >> 6] |= uint64_t{1} << (i & 63);
                lookup[h] = packed | static_cast<uint32_t>(st.next_code);
            }
            placed[st.placed++] = packed | static_cast<uint32_t>(st.next_code);
            ++st.next_code;
            if (st.next_code > st.width_limit) st.group_end = 0;
            if (st.next_code == code_ceiling && !keep_full) break;
        } else if (setup.block_mode && tally + ((p - counted) << newline_extra) >= next_check) {
            tally += (p - counted) + (newline_extra ? count_line_feeds(counted, p) : 0);
            counted = p;
            if (tally >= next_check && ratio_check_resets(st, tally)) keep_full = false;
        }
    }
    tally += (p - counted) + (newline_extra ? count_line_feeds(counted, p) : 0);
    match_io = match;
    return p;
}

// Puts the lookup table back as the filling phase left it, from the list of placed strings (same
// strings, same order, same probes), after a frozen table could not be built in its storage.
void restore_lookup(const LoopState& st) {
    uint32_t* lookup = codec_tables.encoder.lookup;
    std::memset(lookup, 0, sizeof codec_tables.encoder.lookup);
    for (int k = 0; k < st.placed; ++k) {
        uint32_t e = codec_tables.encoder.placed[k];
        if ((e >> 12) == 0) continue;
        uint32_t c = e >> 24, prefix = (e >> 12) & 0xFFF;
        uint32_t h = (prefix ^ ((c * hash_factor) >> hash_shift)) & (lookup_slots - 1);
        while (lookup[h] != 0) h = (h + 1) & (lookup_slots - 1);
        lookup[h] = e;
    }
}

// What the frozen phase carries from round to round.
struct FrozenRun {
    bool single;  // the last round's lookups were predictable: parse with one branchy chain
};

// Output codes per input byte outside which one branchy chain beats four interleaved ones: below,
// matches are very long (runs); above, nearly every byte is a miss (incompressible data).
constexpr int rate_low_per_mille = 67;
constexpr int rate_high_per_mille = 830;

// The smallest position y of data[0, len) at which the tally after byte y reaches next_check, or
// len when none does; `tally` is the tally before data[0].
int check_position(const StreamSetup& setup, const uint8_t* data, int len, int64_t tally) {
    if (!setup.block_mode) return len;
    if (!setup.newline_extra) {
        int64_t y = next_check - tally - 1;
        if (y < 0) y = 0;
        return y < len ? static_cast<int>(y) : len;
    }
    if (tally + 2 * static_cast<int64_t>(len) < next_check) return len;
    for (int y = 0; y < len; ++y) {
        tally += 1 + (data[y] == '\n');
        if (tally >= next_check) return y;
    }
    return len;
}

// The frozen phase over [p, end): the dictionary is full and cannot change until a reset. Parses
// round by round and writes the codes in order, with the ratio checks at the exact codes where
// the byte loop makes them. Returns end, or, after a reset, the position after the byte that
// ended the reset's code (then `frozen` is cleared and `match` is that byte).
const uint8_t* code_frozen(LoopState& st, FrozenRun& run, const StreamSetup& setup, const uint8_t* p,
                           const uint8_t* const end, uint32_t& match, int64_t& tally, bool& frozen) {
    FrozenArea& area = codec_tables.encoder.frozen;
    uint32_t* codes = area.records.codes;
    while (p < end) {
        int len = end - p < round_bytes ? static_cast<int>(end - p) : round_bytes;
        int n;
        if (len == round_bytes && !run.single)
            n = parse_interleaved(area.table, area.keys, p, match, area.records);
        else
            n = parse_single(area.table, area.keys, p, len, match, codes);
        int rate = static_cast<int>(static_cast<int64_t>(n) * 1000 / len);
        run.single = rate < rate_low_per_mille || rate > rate_high_per_mille;

        int check_at = check_position(setup, p, len, tally);
        for (int k = 0; k < n; ++k) {
            uint32_t r = codes[k];
            emit_code(st, parsed_code(r));
            int y = parsed_end(r);
            if (y < check_at) continue;
            // The check falls on this code: the byte that ended it is the last one counted.
            int64_t at = tally + y + 1 + (setup.newline_extra ? count_line_feeds(p, p + y + 1) : 0);
            if (ratio_check_resets(st, at)) {
                tally = at;
                match = p[y];
                frozen = false;
                return p + y + 1;
            }
            check_at = y + 1 + check_position(setup, p + y + 1, len - y - 1, at);
        }
        tally += len + (setup.newline_extra ? count_line_feeds(p, p + len) : 0);
        p += len;
    }
    return p;
}

}  // namespace

void encode_stream(uint8_t ext_char) {
    Stream& in = current_input;
    if (!codec_settings.no_header) write_stream_header(ext_char);

    CodeState& cs = code_state;
    bit_offset = 0;
    output_tally = 3;
    cs.reset_pending = 0;
    best_ratio = 0;
    input_tally = 1;
    next_check = check_interval;
    cs.code_width = first_width;
    cs.width_limit = first_width_limit;
    cs.next_code = stream_params.block_mode ? 257 : 256;

    int16_t match_code = static_cast<int16_t>(stream_get_byte(in));
    wipe_hash();

    const StreamSetup setup = {stream_params.code_ceiling, stream_params.block_mode != 0,
                               codec_settings.convert_lines ? 1 : 0};
    LoopState st;
    load_loop(st);
    int64_t tally = input_tally;

    if (match_code >= 0) {
        uint32_t match = static_cast<uint32_t>(match_code);
        bool frozen = false;
        bool keep_full = false;
        FrozenRun run = {false};
        while (in.next < in.end || stream_refill(in)) {
            const uint8_t* p = in.next;
            const uint8_t* const end = in.end;
            while (p < end) {
                if (!frozen) {
                    p = fill_dictionary(st, setup, p, end, match, tally, keep_full);
                    if (st.next_code < setup.code_ceiling || keep_full) continue;
                    FrozenArea& area = codec_tables.encoder.frozen;
                    frozen = build_frozen_table(area.table, area.keys, codec_tables.encoder.placed,
                                                st.placed, st.key0);
                    if (!frozen) {
                        restore_lookup(st);
                        keep_full = true;
                    }
                } else {
                    p = code_frozen(st, run, setup, p, end, match, tally, frozen);
                }
            }
            in.next = const_cast<uint8_t*>(end);
        }
        match_code = static_cast<int16_t>(match);
    }
    save_loop(st);
    input_tally = tally;

    write_code(match_code);
    write_code(-1);

    if (codec_settings.show_statistics) {
        write_error_text("Compression: ");
        show_percentage(input_tally - output_tally, input_tally);
    }
    if (output_tally > input_tally) run_status = 2;
}
