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
//
// In both phases a run of one byte moves the match along the dictionary's run strings many bytes
// at a time (lzw/run_path); the codes, strings and checks stay those of the loops here.
#include "lzw/encoder.h"

#include "lzw/code_stream.h"
#include "lzw/fill_run.h"
#include "lzw/group_output.h"
#include "lzw/line_feeds.h"
#include "lzw/parse_chains.h"
#include "lzw/run_path.h"
#include "lzw/slot_placement.h"
#include "lzw/stream_header.h"
#include "lzw/tables.h"
#include "lzw/wide_encoder.h"

#include <cstring>

namespace {

constexpr int64_t check_interval = 10000;
constexpr int64_t shifted_ratio_threshold = 0x007FFFFF;

void wipe_hash(EncoderContext& e) {
    std::memset(e.tables.slot_taken, 0, sizeof e.tables.slot_taken);
    clear_string_table(e.tables.strings);
    e.key0_code = -1;
    e.key0_slot = -1;
    e.placed_count = 0;
    e.probed_count = 0;
    forget_run_strings(e.runs);
}

void check_ratio(EncoderContext& e) {
    e.next_check = e.input_tally + check_interval;
    const int64_t output_tally = e.writer.output_tally;
    int64_t ratio;
    if (e.input_tally > shifted_ratio_threshold) {
        ratio = output_tally >> 8;
        ratio = ratio == 0 ? 0x7FFFFFFF : e.input_tally / ratio;
    } else {
        ratio = (e.input_tally * 256) / output_tally;
    }
    if (ratio > e.best_ratio) {
        e.best_ratio = ratio;
        return;
    }
    e.best_ratio = 0;
    wipe_hash(e);
    e.writer.state.next_code = 257;
    e.writer.state.reset_pending = 1;
    write_code(e.writer, reset_code);
}

// The byte loop's state: the code writer's and the dictionary's. It lives in locals through the
// loop (stores into the tables could otherwise alias the context's fields) and goes back to the
// context around the rare calls that read or change them.
struct LoopState {
    EncoderContext* ctx;
    GroupWriter writer;
    uint8_t group[group_bytes];
    int width;
    int width_limit;
    int next_code;
    int32_t key0;  // key0_code
    int32_t key0_slot;
    int placed;  // placed_count
    int probed;  // probed_count
    // The filling phase saw very long matches (runs) lately: its byte-at-a-time loop, whose
    // branches are then predictable, beats the branch-free one there.
    bool long_matches;
    // The group ends once it holds 8 codes, or at once when next_code has passed the width's
    // limit: both fold into one bound on the writer's bits.
    int group_end;
};

void load_loop(LoopState& st) {
    EncoderContext& e = *st.ctx;
    load_group_writer(e.writer, st.writer, st.group);
    st.width = e.writer.state.code_width;
    st.width_limit = e.writer.state.width_limit;
    st.next_code = e.writer.state.next_code;
    st.key0 = e.key0_code;
    st.key0_slot = e.key0_slot;
    st.placed = e.placed_count;
    st.probed = e.probed_count;
    st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
}

void save_loop(const LoopState& st) {
    EncoderContext& e = *st.ctx;
    store_group_writer(e.writer, st.writer, st.group);
    e.writer.state.next_code = st.next_code;
    e.key0_code = st.key0;
    e.key0_slot = st.key0_slot;
    e.placed_count = st.placed;
    e.probed_count = st.probed;
}

// Writes one code. A full group with no width change, and room for it, goes out and into
// group_buffer without a call (two overlapping 8-byte moves cover its 9 to 12 bytes and nothing
// past them); everything else takes the code writer's own path.
inline void emit_code(LoopState& st, uint32_t code) {
    pack_code(st.writer, st.group, code, st.width);
    if (st.writer.bits < st.group_end) return;
    CodeWriter& out = st.ctx->writer;
    GroupWriter& w = st.writer;
    if (w.bits == 8 * st.width && st.next_code <= st.width_limit && out.end - out.next >= 12) {
        uint64_t head, tail;
        std::memcpy(&head, st.group, 8);
        std::memcpy(&tail, st.group + st.width - 8, 8);
        std::memcpy(out.next, &head, 8);
        std::memcpy(out.next + st.width - 8, &tail, 8);
        std::memcpy(out.group_buffer, &head, 8);
        std::memcpy(out.group_buffer + st.width - 8, &tail, 8);
        out.next += st.width;
        out.output_tally += st.width;
        w.bits = 0;
        w.filled = 0;
    } else {
        save_loop(st);
        end_code_group(out);
        load_loop(st);
    }
}

// Whole groups from codes[k, limit) where the writer stands at a group's start with no width
// change due (lzw/group_output); returns the first code not written.
int write_whole_groups(const LoopState& st, const uint32_t* codes, int k, int limit) {
    if (st.writer.bits != 0 || st.group_end != 8 * st.width) return k;
    return write_code_groups(st.ctx->writer, st.width, codes, k, limit);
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
    st.ctx->input_tally = tally;
    save_loop(st);
    check_ratio(*st.ctx);
    load_loop(st);
    return st.next_code != st.ctx->writer.params.code_ceiling;
}

// Places the string just coded (prefix, c) as code st.next_code: in the string table, and
// (when it matters) in the fixed table's occupancy.
void place_string(LoopState& st, const StringSlots& slots, uint32_t prefix, uint32_t c) {
    EncoderTables& tables = st.ctx->tables;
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
            // It stays until the wipe: from now on an ordinary string of the table.
            add_string(tables.strings, 0, 0, code, tables.placed, first_code, st.placed, -1);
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
        int i = insertion_slot(tables.slot_taken, st.key0_slot, static_cast<int>(c),
                               static_cast<int>(prefix));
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

// Follows the string matched from p on through the table until a byte misses (true: c is that
// byte, taken, and slots its lookup) or the input ends (false). A function of its own, so that
// its loop has the registers to itself: with the whole filling phase around it, the table's
// address is spilled and reloaded for every lookup, which costs a fifth more on long runs.
[[gnu::noinline]] bool follow_matches(const StringTable& strings, const uint8_t*& p,
                                      const uint8_t* end, uint32_t& match, uint32_t& c,
                                      StringSlots& slots) {
    const uint8_t* q = p;
    uint32_t m = match;
    bool missed = false;
    while (q < end) {
        const uint32_t b = *q++;
        const StringSlots s = string_slots(strings, m, b);
        const int code = strings.probing ? probe_find(strings, m, b) : slots_code(s, b);
        if (code < 0) {
            c = b;
            slots = s;
            missed = true;
            break;
        }
        m = static_cast<uint32_t>(code);
    }
    p = q;
    match = m;
    return missed;
}

// Bytes below which a fast stretch is not worth starting.
constexpr int least_fill_run = 8;
// Fewer codes than one per this many bytes: long matches, judged on stretches of at least
// least_match_sample bytes (the short ones near the dictionary's end say nothing).
constexpr int long_match_rate = 16;
constexpr int least_match_sample = 256;

// The filling phase: the byte loop over [p, end) that places a string after every code. It
// returns once the dictionary has just become full, or at end. `tally` is exact at the returned
// position. While the dictionary has room it runs the branch-free loop (lzw/fill_run) in
// stretches; else, and for key 0's arrival, this byte-at-a-time loop.
const uint8_t* fill_dictionary(LoopState& st, const StreamSetup& setup, const uint8_t* p,
                               const uint8_t* const end, uint32_t& match_io, int64_t& tally) {
    EncoderTables& tables = st.ctx->tables;
    const StringTable& strings = tables.strings;
    RunStrings& runs = st.ctx->runs;
    const int code_ceiling = setup.code_ceiling;
    const uint8_t* const from = p;
    uint32_t match = match_io;
    bool full = false;
    const uint8_t* zero_at = nullptr;
    while (p < end && !full) {
        // The fast stretch stops short of the dictionary's last code, which the loop below makes.
        int room = code_ceiling - 1 - st.next_code;
        int len = static_cast<int>(end - p < round_bytes ? end - p : round_bytes);
        if (!strings.probing && room > 0 && len >= least_fill_run && !st.long_matches) {
            // Where the next byte 0 lies, looked for once per stretch of input rather than once
            // per fast stretch, and only while key 0 is out: the filling loop's mode depends on it
            // then alone.
            if (st.key0 < 0 && (zero_at == nullptr || zero_at < p)) {
                zero_at =
                    static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
                if (zero_at == nullptr) zero_at = end;
            }
            const bool has_zero = st.key0 < 0 && zero_at < p + len;
            FillRun run = {match,   st.next_code, st.placed, 0,
                           st.key0, st.key0_slot, has_zero,  code_ceiling - 1};
            int used = fill_run(tables, p, len, run);
            if (used >= least_match_sample) st.long_matches = run.codes * long_match_rate < used;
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
            uint32_t c;
            StringSlots slots;
            if (run_follows(runs, match, p, end))
                p = follow_run(runs, strings, st.key0, p, end, match);
            if (!follow_matches(strings, p, end, match, c, slots)) break;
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
int check_position(const StreamSetup& setup, const uint8_t* data, int len, int64_t tally,
                   int64_t next_check) {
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
// ended the reset's code (then `frozen` is cleared and `match` is that byte). With more input
// after end (`cut`), a last round shorter than round_bytes is left for the next call, which starts
// there: the rounds stay whole, as the interleaved parse wants them.
const uint8_t* code_frozen(LoopState& st, FrozenRun& run, const StreamSetup& setup,
                           const uint8_t* p, const uint8_t* const end, bool cut, uint32_t& match,
                           int64_t& tally, bool& frozen) {
    const StringTable& strings = st.ctx->tables.strings;
    RoundRecords& records = st.ctx->tables.records;
    uint32_t* codes = records.codes;
    while (p < end) {
        if (cut && end - p < round_bytes) break;
        int len = end - p < round_bytes ? static_cast<int>(end - p) : round_bytes;
        int n;
        if (round_starts_run(p, len))
            n = parse_runs(strings, st.ctx->runs, p, len, match, codes);
        else if (len == round_bytes && !run.single && !strings.probing)
            n = parse_interleaved(strings, p, match, records);
        else if (!run.single && !strings.probing)
            n = parse_steady(strings, p, len, match, codes);
        else
            n = parse_single(strings, p, len, match, codes);
        int rate = static_cast<int>(static_cast<int64_t>(n) * 1000 / len);
        run.single = rate < rate_low_per_mille || rate > rate_high_per_mille;

        int check_at = check_position(setup, p, len, tally, st.ctx->next_check);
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
            check_at =
                y + 1 + check_position(setup, p + y + 1, len - y - 1, at, st.ctx->next_check);
        }
        tally += len + (setup.newline_extra ? count_line_feeds(p, p + len) : 0);
        p += len;
    }
    return p;
}

// Codes [p, end) of a stream whose first byte has been taken, and returns where it stopped: end, or
// with more input after end (`cut`) the start of a frozen round that end would cut short.
const uint8_t* code_bytes(EncoderContext& e, const uint8_t* p, const uint8_t* const end, bool cut) {
    const StreamSetup setup = {e.writer.params.code_ceiling, e.writer.params.block_mode != 0,
                               e.convert_lines ? 1 : 0};
    LoopState st;
    st.ctx = &e;
    load_loop(st);
    st.long_matches = e.long_matches;
    int64_t tally = e.input_tally;
    uint32_t match = e.match;
    bool frozen = e.frozen;
    FrozenRun run = {e.single_chain};
    while (p < end) {
        if (!frozen) {
            p = fill_dictionary(st, setup, p, end, match, tally);
            if (st.next_code < setup.code_ceiling) continue;
            // Full: nothing changes until a reset, and key 0, if still in, joins the table.
            EncoderTables& tables = e.tables;
            if (st.key0 >= 0 && tables.strings.key0 < 0)
                add_string(tables.strings, 0, 0, static_cast<uint32_t>(st.key0), tables.placed,
                           st.next_code - st.placed, st.placed, st.key0);
            frozen = true;
        } else {
            p = code_frozen(st, run, setup, p, end, cut, match, tally, frozen);
            if (frozen && p != end) break;
        }
    }
    save_loop(st);
    e.long_matches = st.long_matches;
    e.single_chain = run.single;
    e.input_tally = tally;
    e.match = match;
    e.frozen = frozen;
    return p;
}

}  // namespace

void encoder_start_run(EncoderContext& e) {
    std::memset(&e.writer, 0, sizeof e.writer);
    // Its storage may hold anything: the first stream's wipe clears it all.
    e.tables.strings.written = true;
    e.stage = encoder_idle;
    e.taken = 0;
}

CodecResult encoder_begin_stream(EncoderContext& e, const EncoderSettings& settings) {
    if (e.stage != encoder_idle && e.stage != encoder_ended) return codec_bad_parameters;
    if (settings.maxbits < first_width || settings.maxbits > largest_read_bits)
        return codec_bad_parameters;
    CodeWriter& w = e.writer;
    w.params.maxbits = settings.maxbits;
    w.params.block_mode = settings.block_mode ? flag_block_mode : 0;
    set_code_ceiling(w.params);
    e.convert_lines = settings.convert_lines;
    w.next = e.output_room;
    w.end = e.output_room + encoder_room;
    e.taken = 0;
    if (!settings.no_header) w.next += make_stream_header(w.params, settings.ext_char, w.next);

    w.bit_offset = 0;
    w.output_tally = 3;
    w.state.reset_pending = 0;
    e.best_ratio = 0;
    e.input_tally = 1;
    e.next_check = check_interval;
    w.state.code_width = first_width;
    w.state.width_limit = first_width_limit;
    w.state.next_code = w.params.block_mode ? 257 : 256;
    // The wide tables are emptied once the first byte comes, so that an empty input leaves them
    // untouched.
    if (settings.maxbits <= largest_bits) wipe_hash(e);
    e.frozen = false;
    e.long_matches = false;
    e.single_chain = false;
    e.stage = encoder_first_byte;
    return codec_done;
}

CodecResult encoder_step(EncoderContext& e, const uint8_t** next, const uint8_t* end, bool last) {
    if (e.stage == encoder_ended) return codec_done;
    if (e.stage == encoder_idle) return codec_bad_parameters;
    CodeWriter& w = e.writer;
    const bool wide = w.params.maxbits > largest_bits;
    if (w.next == e.output_room + e.taken) {
        w.next = e.output_room;
        e.taken = 0;
    } else if (w.end - w.next <
               static_cast<ptrdiff_t>(wide ? wide_slice_output : encoder_slice_output)) {
        return codec_needs_room;
    }

    const uint8_t* p = *next;
    if (e.stage == encoder_first_byte && p < end) {
        e.match = *p++;
        e.stage = encoder_coding;
        if (wide) wide_begin_dictionary(e);
    }
    // Slice after slice while the room holds what one can make, until a fair amount of output
    // waits: it is then handed over before more is made, so that the room's pages past about a
    // slice's output are seldom touched.
    const ptrdiff_t slice = static_cast<ptrdiff_t>(wide ? wide_encoder_slice : encoder_slice);
    const ptrdiff_t needed =
        static_cast<ptrdiff_t>(wide ? wide_slice_output : encoder_slice_output);
    for (;;) {
        const uint8_t* const stop = end - p > slice ? p + slice : end;
        if (e.stage != encoder_coding) {
            p = stop;
        } else if (wide) {
            p = code_wide_bytes(e, p, stop, stop != end);
        } else {
            p = code_bytes(e, p, stop, stop != end);
        }
        if (p == end || w.end - w.next < needed) break;
        if (w.next - (e.output_room + e.taken) >= static_cast<ptrdiff_t>(encoder_handover)) break;
    }
    *next = p;
    if (p != end) return codec_needs_room;
    if (!last) return codec_needs_input;
    // With no input at all only the end is written: the stream is the header alone. (A 16-bit
    // code may not fit write_code's signed argument, so the last code goes to put_code.)
    if (e.stage == encoder_coding) put_code(w, e.match);
    write_code(w, -1);
    e.stage = encoder_ended;
    return codec_done;
}
