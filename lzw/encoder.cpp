// The LZW encoder's driver: the header, the stream's counters, and the byte loop in its two
// phases. While the dictionary fills, every code is followed by a new string; lookups go to the
// two-choice string table (lzw/string_table), and where the fixed 5003-slot table would have put
// each string (which decides key 0's fate, and so the bytes of the stream; lzw/slot_placement)
// is worked out only while key 0 is in the dictionary or about to enter it. Once the dictionary
// is full it cannot change until a reset (or the end), and the rest is parsed in rounds against
// the same table, four chains at a time (lzw/parse_chains), then written in order.
//
// Once the dictionary is full, block mode checks the compression ratio every 10000 input bytes and
// empties the dictionary (reset code 256) as soon as the ratio stops improving; the frozen phase
// makes each check at the exact code where a byte-at-a-time loop would.
#include "lzw/encoder.h"

#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/fill_run.h"
#include "lzw/group_output.h"
#include "lzw/parse_chains.h"
#include "lzw/slot_placement.h"
#include "lzw/stream_header.h"
#include "lzw/tables.h"
#include "lzw/wide_encoder.h"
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
// How many strings were placed since the wipe (codes from the first free one up), and how many of
// them the fixed table's occupancy bits include.
int placed_count;
int probed_count;

// The encoder hands its output over in slices of this size rather than filling the whole output
// buffer: a megabyte of output streaming through the cache would push the string table out of it.
constexpr ptrdiff_t output_window = 32 * 1024;

// Bytes in [from, to) that count twice in conversion mode.
int64_t count_line_feeds(const uint8_t* from, const uint8_t* to) {
    int64_t n = 0;
    for (; from < to; ++from) n += *from == '\n';
    return n;
}

}  // namespace

CodecTables codec_tables;
// The 13- to 16-bit encoder's state, touched only by streams of those widths.
WideEncoderState wide_encoder;

namespace {

void wipe_hash() {
    std::memset(codec_tables.encoder.slot_taken, 0, sizeof codec_tables.encoder.slot_taken);
    clear_string_table(codec_tables.encoder.strings);
    key0_code = -1;
    key0_slot = -1;
    placed_count = 0;
    probed_count = 0;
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
    probed_count = 0;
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
    int probed;         // probed_count
    // The filling phase saw very long matches (runs) lately: its byte-at-a-time loop, whose
    // branches are then predictable, beats the branch-free one there. Not kept in the globals.
    bool long_matches;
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
    st.probed = probed_count;
    st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
}

void save_loop(const LoopState& st) {
    store_group_writer(st.writer, st.group);
    code_state.next_code = static_cast<int16_t>(st.next_code);
    key0_code = st.key0;
    key0_slot = st.key0_slot;
    placed_count = st.placed;
    probed_count = st.probed;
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

// Whole groups from codes[k, limit) where the writer stands at a group's start with no width
// change due (lzw/group_output); returns the first code not written.
int write_whole_groups(const LoopState& st, const uint32_t* codes, int k, int limit) {
    if (st.writer.bits != 0 || st.group_end != 8 * st.width) return k;
    return write_code_groups(st.width, codes, k, limit, output_window);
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

// Places the string just coded (prefix, c) as code st.next_code: in the string table, and
// (when it matters) in the fixed table's occupancy.
void place_string(LoopState& st, const StringSlots& slots, uint32_t prefix, uint32_t c) {
    EncoderTables& tables = codec_tables.encoder;
    uint32_t code = static_cast<uint32_t>(st.next_code);
    const int first_code = st.next_code - st.placed;
    ++st.placed;
    if ((prefix | c) == 0) {
        // Key 0 comes in (it is absent, or it would have been found). Its first slot is 0, which
        // only a string with the same first slot (byte b after prefix 16b) can have taken; with
        // none of those placed since the wipe it lands there for good (lzw/slot_placement.h),
        // and no probe need be made.
        bool slot0_taken = false;
        for (uint32_t b = 1; b < 256 && !slot0_taken; ++b)
            slot0_taken = find_string(tables.strings, b << byte_shift, b) >= 0;
        if (!slot0_taken) {
            st.key0 = st.next_code;
            st.key0_slot = 0;
            st.probed = st.placed;
            return;
        }
        // Otherwise where it lands depends on every placement so far, so those probes are made
        // now, in the order of their codes.
        if (st.probed < st.placed - 1) {
            list_strings(tables.strings, tables.placed, first_code, st.placed - 1);
            replay_placements(tables.slot_taken, tables.placed, st.probed, st.placed - 1);
        }
        st.key0 = st.next_code;
        st.key0_slot = insertion_slot(tables.slot_taken, -1, 0, 0);
        st.probed = st.placed;
        return;
    }
    if (st.key0 >= 0 && st.key0_slot != 0) {
        // While key 0 is in, each placement may take its slot, and then key 0 is no longer found
        // (never at slot 0: no probe reaches it).
        int i = insertion_slot(tables.slot_taken, st.key0_slot, static_cast<int>(c), static_cast<int>(prefix));
        if (i == st.key0_slot) {
            st.key0 = -1;
            st.key0_slot = -1;
        }
        mark_taken(tables.slot_taken, i);
        st.probed = st.placed;
    }
    add_looked_up(tables.strings, slots, prefix, c, code, tables.placed, first_code, st.placed);
}

// Writes codes recorded by the filling phase; the first was coded when next_code was `first`,
// and each later one a string after the one before.
void write_recorded(LoopState& st, const uint32_t* codes, int n, int first) {
    int j = 0;
    while (j < n) {
        st.next_code = first + j;
        st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
        if (st.writer.bits == 0 && st.group_end != 0) {
            // Whole groups as far as the width stays.
            int stay = j + (st.width_limit - st.next_code) + 1;
            int k = write_whole_groups(st, codes, j, stay < n ? stay : n);
            if (k != j) {
                j = k;
                continue;
            }
        }
        emit_code(st, codes[j++]);
    }
    st.next_code = first + n;
    st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
}

// Bytes below which a fast stretch is not worth starting.
constexpr int least_fill_run = 64;
// Fewer codes than one per this many bytes: long matches.
constexpr int long_match_rate = 16;

// The filling phase: the byte loop over [p, end) that places a string after every code. It
// returns once the dictionary has just become full, or at end. `tally` is exact at the returned
// position. While the dictionary has room it runs the branch-free loop (lzw/fill_run) in
// stretches; else, and for key 0's arrival, this byte-at-a-time loop.
const uint8_t* fill_dictionary(LoopState& st, const StreamSetup& setup, const uint8_t* p,
                               const uint8_t* const end, uint32_t& match_io, int64_t& tally) {
    EncoderTables& tables = codec_tables.encoder;
    const StringTable& strings = tables.strings;
    const int code_ceiling = setup.code_ceiling;
    const uint8_t* const from = p;
    uint32_t match = match_io;
    bool full = false;
    while (p < end && !full) {
        int room = code_ceiling - 1 - st.next_code;
        int len = static_cast<int>(end - p < round_bytes ? end - p : round_bytes);
        if (len > room) len = room;
        if (!strings.probing && len >= least_fill_run && !st.long_matches) {
            FillRun run = {match, st.next_code, st.placed, 0, st.key0, st.key0_slot};
            int used = fill_run(tables, p, len, run);
            st.long_matches = run.codes * long_match_rate < used;
            write_recorded(st, tables.records.codes, run.codes, st.next_code);
            st.placed = run.placed;
            if (st.key0 >= 0) st.probed = st.placed;
            st.key0 = run.key0;
            st.key0_slot = run.key0_slot;
            match = run.match;
            p += used;
            if (used == len) continue;
        }
        // One string at a time, until the fast stretch can take over again (after long matches,
        // once a stretch of round_bytes has shown that they have ended).
        const uint8_t* watched = p;
        int watched_codes = 0;
        while (p < end) {
            uint32_t c = *p++;
            StringSlots slots = string_slots(strings, match, c);
            int code = strings.probing ? probe_find(strings, match, c) : slots_code(slots, c);
            if (code >= 0) {
                match = static_cast<uint32_t>(code);
                continue;
            }
            if ((match | c) == 0 && st.key0 >= 0) {
                match = static_cast<uint32_t>(st.key0);
                continue;
            }
            emit_code(st, match);
            place_string(st, slots, match, c);
            match = c;
            ++st.next_code;
            if (st.next_code > st.width_limit) st.group_end = 0;
            if (st.next_code == code_ceiling) {
                full = true;
                break;
            }
            if (strings.probing || code_ceiling - 1 - st.next_code < least_fill_run) continue;
            if (!st.long_matches) break;
            ++watched_codes;
            if (p - watched >= round_bytes) {
                if (watched_codes * long_match_rate >= p - watched) {
                    st.long_matches = false;
                    break;
                }
                watched = p;
                watched_codes = 0;
            }
        }
    }
    tally += (p - from) + (setup.newline_extra ? count_line_feeds(from, p) : 0);
    match_io = match;
    return p;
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
    const StringTable& strings = codec_tables.encoder.strings;
    RoundRecords& records = codec_tables.encoder.records;
    uint32_t* codes = records.codes;
    while (p < end) {
        int len = end - p < round_bytes ? static_cast<int>(end - p) : round_bytes;
        int n;
        if (len == round_bytes && !run.single && !strings.probing)
            n = parse_interleaved(strings, p, match, records);
        else
            n = parse_single(strings, p, len, match, codes);
        int rate = static_cast<int>(static_cast<int64_t>(n) * 1000 / len);
        run.single = rate < rate_low_per_mille || rate > rate_high_per_mille;

        int check_at = check_position(setup, p, len, tally);
        int k = 0;
        while (k < n) {
            // The codes before the one where a check falls: whole groups at a time where the
            // writer stands at a group's start, else one by one.
            int due = check_at == len ? n : k;
            while (due < n && parsed_end(codes[due]) < check_at) ++due;
            while (k < due) {
                k = write_whole_groups(st, codes, k, due);
                if (k < due) emit_code(st, parsed_code(codes[k++]));
            }
            if (k == n) break;
            uint32_t r = codes[k++];
            emit_code(st, parsed_code(r));
            int y = parsed_end(r);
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
    if (stream_params.maxbits > largest_bits) {
        encode_wide_stream(&wide_encoder, ext_char);
        return;
    }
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
    st.long_matches = false;
    int64_t tally = input_tally;

    if (match_code >= 0) {
        uint32_t match = static_cast<uint32_t>(match_code);
        bool frozen = false;
        FrozenRun run = {false};
        while (in.next < in.end || stream_refill(in)) {
            const uint8_t* p = in.next;
            const uint8_t* const end = in.end;
            while (p < end) {
                if (!frozen) {
                    p = fill_dictionary(st, setup, p, end, match, tally);
                    if (st.next_code < setup.code_ceiling) continue;
                    // Full: nothing changes until a reset, and key 0, if still in, joins the table.
                    EncoderTables& tables = codec_tables.encoder;
                    if (st.key0 >= 0)
                        add_string(tables.strings, 0, 0, static_cast<uint32_t>(st.key0), tables.placed,
                                   st.next_code - st.placed, st.placed, st.key0);
                    frozen = true;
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
