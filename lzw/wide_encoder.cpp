// The 13- to 16-bit encoder's byte loop in its two phases, as the 12-bit encoder runs them
// (lzw/encoder.cpp) but over a plain dictionary. While the dictionary fills, every code is
// followed by a new string, placed in the two-choice table (lzw/wide_table) by the branch-free
// stretch (lzw/wide_fill). Once it is full it cannot change until a reset (or the end), and the
// rest is parsed in rounds against the same table, four chains at a time (lzw/wide_parse), then
// written in order, with each ratio check at the exact code where a byte-at-a-time loop makes it.
// Every call works on the context alone and leaves all it needs there, so that a stream resumes
// at any byte. Runs of one byte go through the run path (lzw/run_path) in both phases.
#include "lzw/wide_encoder.h"

#include "lzw/code_stream.h"
#include "lzw/encoder.h"
#include "lzw/group_output.h"
#include "lzw/line_feeds.h"
#include "lzw/run_path.h"
#include "lzw/wide_fill.h"
#include "lzw/wide_parse.h"

#include <cstring>

namespace {

constexpr int64_t check_interval = 10000;
constexpr int64_t shifted_ratio_threshold = 0x007FFFFF;

// The code writer's working state and the dictionary's counters while the byte loop runs: kept in
// a local copy there (stores into the tables could otherwise alias them), and put back into the
// context around the rare calls that read or change it.
struct WideLoop {
    EncoderContext* ctx;
    GroupWriter writer;
    uint8_t group[group_bytes];
    int width;
    int width_limit;
    int next_code;
    // The group ends once it holds 8 codes, or at once when next_code has passed the width's
    // limit: both fold into one bound on the writer's bits.
    int group_end;
};

// The stream's fixed inputs.
struct WideSetup {
    int code_ceiling;
    bool block_mode;
    int newline_extra;  // 1 when line feeds count twice
};

void load_loop(WideLoop& st) {
    CodeWriter& w = st.ctx->writer;
    load_group_writer(w, st.writer, st.group);
    st.width = w.state.code_width;
    st.width_limit = w.state.width_limit;
    st.next_code = w.state.next_code;
    st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
}

void save_loop(const WideLoop& st) {
    CodeWriter& w = st.ctx->writer;
    store_group_writer(w, st.writer, st.group);
    w.state.next_code = st.next_code;
}

// Writes one code. A full group with no width change, and room for it, goes out and into
// group_buffer without a call (two overlapping 8-byte moves cover its 13 to 16 bytes); everything
// else takes the code writer's own path.
inline void emit_code(WideLoop& st, uint32_t code) {
    pack_code(st.writer, st.group, code, st.width);
    if (st.writer.bits < st.group_end) return;
    CodeWriter& out = st.ctx->writer;
    GroupWriter& w = st.writer;
    if (w.bits == 8 * st.width && st.next_code <= st.width_limit && out.end - out.next >= 16) {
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
// change due; returns the first code not written.
int write_whole_groups(const WideLoop& st, const uint32_t* codes, int k, int limit) {
    if (st.writer.bits != 0 || st.group_end != 8 * st.width) return k;
    return write_code_groups(st.ctx->writer, st.width, codes, k, limit);
}

// Writes codes recorded by the filling phase; the first was coded when next_code was `first`,
// and each later one a string after the one before.
void write_recorded(WideLoop& st, const uint32_t* codes, int n, int first) {
    int j = 0;
    while (j < n) {
        st.next_code = first + j;
        st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
        if (st.writer.bits == 0 && st.group_end != 0) {
            // Whole groups as far as the width stays.
            const int stay = j + (st.width_limit - st.next_code) + 1;
            const int k = write_whole_groups(st, codes, j, stay < n ? stay : n);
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

// The block-mode ratio test on a full dictionary, with the input counted up to `tally`. True when
// it emptied the dictionary (the reset code is then written).
bool ratio_check_resets(WideLoop& st, int64_t tally) {
    EncoderContext& e = *st.ctx;
    e.input_tally = tally;
    e.next_check = tally + check_interval;
    const int64_t output_tally = e.writer.output_tally;
    int64_t ratio;
    if (tally > shifted_ratio_threshold) {
        ratio = output_tally >> 8;
        ratio = ratio == 0 ? 0x7FFFFFFF : tally / ratio;
    } else {
        ratio = (tally * 256) / output_tally;
    }
    if (ratio > e.best_ratio) {
        e.best_ratio = ratio;
        return false;
    }
    e.best_ratio = 0;
    clear_wide_table(e.wide.table);
    forget_run_strings(e.runs);
    e.wide.first_code = 257;
    save_loop(st);
    e.writer.state.next_code = 257;
    e.writer.state.reset_pending = 1;
    write_code(e.writer, reset_code);
    load_loop(st);
    return true;
}

// Bytes below which a fast stretch is not worth starting.
constexpr int least_fill_run = 64;
// Fewer codes than one per this many bytes: long matches.
constexpr int long_match_rate = 16;

// The filling phase: the byte loop over [p, end) that places a string after every code. Returns
// once the dictionary has just become full, or at end; `tally` is exact at the returned position.
const uint8_t* fill_dictionary(WideLoop& st, const WideSetup& setup, const uint8_t* p,
                               const uint8_t* const end, uint32_t& match_io, int64_t& tally) {
    EncoderContext& e = *st.ctx;
    WideEncoderState& wide = e.wide;
    WideTable& t = wide.table;
    const int code_ceiling = setup.code_ceiling;
    const uint8_t* const from = p;
    uint32_t match = match_io;
    bool full = false;
    while (p < end && !full) {
        const int room = code_ceiling - 1 - st.next_code;
        int len = static_cast<int>(end - p < wide_round_bytes ? end - p : wide_round_bytes);
        if (len > room) len = room;
        if (!t.probing && len >= least_fill_run && !e.long_matches) {
            WideFillRun run = {match, static_cast<uint32_t>(st.next_code), 0};
            const int used =
                wide_fill_run(t, wide.placed, wide.first_code, wide.records.codes, p, len, run);
            e.long_matches = run.codes * long_match_rate < used;
            write_recorded(st, wide.records.codes, run.codes, st.next_code);
            match = run.match;
            p += used;
            if (used == len) continue;
        }
        // One string at a time, until the fast stretch can take over again (after long matches,
        // once a stretch of wide_round_bytes has shown that they have ended).
        const uint8_t* watched = p;
        int watched_codes = 0;
        // A run the last call left open goes on; later ones begin with a code.
        if (run_follows(e.runs, match, p, end)) p = follow_wide_run(e.runs, t, p, end, match);
        while (p < end) {
            if (match < 256 && run_follows(e.runs, match, p, end)) {
                p = follow_wide_run(e.runs, t, p, end, match);
                if (p == end) break;
            }
            const uint32_t c = *p++;
            if (!t.probing) {
                const WideSlots slots = wide_slots(t, match, c);
                const int code = wide_slots_code(slots, c);
                if (code >= 0) {
                    match = static_cast<uint32_t>(code);
                    continue;
                }
                emit_code(st, match);
                const uint32_t entry = static_cast<uint32_t>(st.next_code) << 8 | c;
                if (slots.a == 0)
                    wide_slot(t, 0, slots.first) = entry;
                else if (slots.b == 0)
                    wide_slot(t, 1, slots.second) = entry;
                else
                    add_wide_string(t, match, c, static_cast<uint32_t>(st.next_code), wide.placed,
                                    wide.first_code);
            } else {
                const int code = wide_probe_find(t, match, c);
                if (code >= 0) {
                    match = static_cast<uint32_t>(code);
                    continue;
                }
                emit_code(st, match);
                add_wide_string(t, match, c, static_cast<uint32_t>(st.next_code), wide.placed,
                                wide.first_code);
            }
            match = c;
            ++st.next_code;
            if (st.next_code > st.width_limit) st.group_end = 0;
            if (st.next_code == code_ceiling) {
                full = true;
                break;
            }
            if (t.probing || code_ceiling - 1 - st.next_code < least_fill_run) continue;
            if (!e.long_matches) break;
            ++watched_codes;
            if (p - watched >= wide_round_bytes) {
                if (watched_codes * long_match_rate >= p - watched) {
                    e.long_matches = false;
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

// Output codes per input byte outside which one branchy chain beats four interleaved ones: below,
// matches are very long (runs); above, nearly every byte is a miss (incompressible data).
constexpr int rate_low_per_mille = 67;
constexpr int rate_high_per_mille = 830;

// The smallest position y of data[0, len) at which the tally after byte y reaches next_check, or
// len when none does; `tally` is the tally before data[0].
int check_position(const WideSetup& setup, const uint8_t* data, int len, int64_t tally,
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

// The frozen phase over [p, end): the dictionary is full and cannot change until a reset. Returns
// end, or, after a reset, the position after the byte that ended the reset's code (then `frozen`
// is cleared and `match` is that byte). With more input after end (`cut`), a last round shorter
// than wide_round_bytes is left for the next call, which starts there: the rounds stay whole, as
// the interleaved parse wants them.
const uint8_t* code_frozen(WideLoop& st, const WideSetup& setup, const uint8_t* p,
                           const uint8_t* const end, bool cut, uint32_t& match, int64_t& tally,
                           bool& frozen) {
    EncoderContext& e = *st.ctx;
    const WideTable& t = e.wide.table;
    WideRoundRecords& records = e.wide.records;
    uint32_t* codes = records.codes;
    while (p < end) {
        if (cut && end - p < wide_round_bytes) break;
        const int len = end - p < wide_round_bytes ? static_cast<int>(end - p) : wide_round_bytes;
        int n;
        if (round_starts_run(p, len))
            n = parse_wide_runs(t, e.runs, p, len, match, codes);
        else if (len == wide_round_bytes && !e.single_chain && !t.probing)
            n = parse_wide_interleaved(t, p, match, records);
        else
            n = parse_wide_single(t, p, len, match, codes);
        const int rate = static_cast<int>(static_cast<int64_t>(n) * 1000 / len);
        e.single_chain = rate < rate_low_per_mille || rate > rate_high_per_mille;

        int check_at = check_position(setup, p, len, tally, e.next_check);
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
            const uint32_t r = codes[k++];
            emit_code(st, parsed_code(r));
            const int y = parsed_end(r);
            // The check falls on this code: the byte that ended it is the last one counted.
            const int64_t at =
                tally + y + 1 + (setup.newline_extra ? count_line_feeds(p, p + y + 1) : 0);
            if (ratio_check_resets(st, at)) {
                tally = at;
                match = p[y];
                frozen = false;
                return p + y + 1;
            }
            check_at = y + 1 + check_position(setup, p + y + 1, len - y - 1, at, e.next_check);
        }
        tally += len + (setup.newline_extra ? count_line_feeds(p, p + len) : 0);
        p += len;
    }
    return p;
}

}  // namespace

void wide_begin_dictionary(EncoderContext& e) {
    clear_wide_table(e.wide.table);
    // The run strings known from an earlier stream of this context are not this dictionary's.
    forget_run_strings(e.runs);
    e.wide.first_code = static_cast<uint32_t>(e.writer.state.next_code);
}

const uint8_t* code_wide_bytes(EncoderContext& e, const uint8_t* p, const uint8_t* const end,
                               bool cut) {
    const WideSetup setup = {e.writer.params.code_ceiling, e.writer.params.block_mode != 0,
                             e.convert_lines ? 1 : 0};
    // The loop state in a local through the loop, so that it can stay in registers.
    WideLoop st;
    st.ctx = &e;
    load_loop(st);
    int64_t tally = e.input_tally;
    uint32_t match = e.match;
    bool frozen = e.frozen;
    while (p < end) {
        if (!frozen) {
            p = fill_dictionary(st, setup, p, end, match, tally);
            frozen = st.next_code == setup.code_ceiling;
        } else {
            p = code_frozen(st, setup, p, end, cut, match, tally, frozen);
            if (frozen && p != end) break;
        }
    }
    save_loop(st);
    e.input_tally = tally;
    e.match = match;
    e.frozen = frozen;
    return p;
}
