// The encoder's byte loop, one for every width, templated on the dictionary: EncoderTables (9 to
// 12 bits: the two-choice string table beside the fixed 5003-slot table's key 0 rule) or
// WideEncoderState (13 to 16 bits: a plain dictionary in the wide two-choice table). Each
// dictionary's tuning is a `static constexpr` member of its type (lzw/encode/loop_tuning.h), and
// what only one of them does is one of the few calls listed below, defined beside the dictionary's
// instantiation (lzw/encode/encoder.cpp, lzw/encode/wide_loop.cpp).
//
// The loop runs in two phases. While the dictionary fills, every code is followed by a new
// string: a branch-free fast stretch (lzw/encode/fill_run, lzw/encode/wide_fill) where it can, else
// one string at a time. Once the dictionary is full it cannot change until a reset (or the end),
// and the rest is parsed in rounds against the same table, four chains at a time
// (lzw/encode/parse_chains), then written in order. In block mode the ratio is checked every 10000
// input bytes once the dictionary is full, and the dictionary is emptied (reset code 256) as soon
// as the ratio stops improving; the frozen phase makes each check at the exact code where a
// byte-at-a-time loop would. In both phases a run of one byte moves the match along the
// dictionary's run strings many bytes at a time (lzw/encode/run_path); the codes, strings and
// checks stay those of the loops here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lzw/stream/code_stream.h"
#include "lzw/encode/encoder_context.h"
#include "lzw/stream/group_output.h"
#include "lzw/encode/line_feeds.h"
#include "lzw/encode/packed_words.h"
#include "lzw/encode/parse_chains.h"
#include "lzw/encode/run_path.h"

constexpr int64_t check_interval = 10000;
constexpr int64_t shifted_ratio_threshold = 0x007FFFFF;
// Fewer codes than one per this many bytes: long matches (runs), where the one-string-at-a-time
// loop, whose branches are then predictable, beats the branch-free stretch.
constexpr int long_match_rate = 16;
// Output codes per input byte outside which one branchy chain beats four interleaved ones: below,
// matches are very long (runs); above, nearly every byte is a miss (incompressible data).
constexpr int rate_low_per_mille = 67;
constexpr int rate_high_per_mille = 830;

// The byte loop's state: the code writer's, and the dictionary's own counters (`own`). It lives in
// locals through the loop (stores into the tables could otherwise alias the context's fields) and
// goes back to the context around the rare calls that read or change them.
template <typename Dict>
struct LoopState {
    EncoderContext* ctx;
    Dict* dict;
    GroupWriter writer;
    uint8_t group[group_bytes];
    int width;
    int width_limit;
    int next_code;
    // The group ends once it holds 8 codes, or at once when next_code has passed the width's
    // limit: both fold into one bound on the writer's bits.
    int group_end;
    // The filling phase saw very long matches lately: one string at a time beats the stretch.
    bool long_matches;
    typename Dict::LoopCounters own;
};

// The fixed inputs of one stream.
struct StreamSetup {
    int code_ceiling;
    bool block_mode;
    int newline_extra;  // 1 when line feeds count twice
};

// What only one dictionary does, for the loop below: calls on LoopState<Dict>, each defined
// (static, so that the compiler may fold it into the loop) beside its dictionary's instantiation,
// and found there by the argument's type:
//   load_own(st), save_own(st): the dictionary's counters between the context and st.own;
//   fill_stretch(st, p, end, len, match, codes): a branch-free filling stretch over p[0, len)
//     (end: the call's input end), its codes into dict.records; returns the bytes taken and sets
//     `codes`;
//   follow_dict_run(st, p, end, match): the run path over this dictionary;
//   place_string(st, slots, prefix, c): the string (prefix, c) that just missed becomes code
//     st.next_code;
//   dictionary_full(st): the dictionary has just become full;
//   empty_dictionary(e, dict): a wipe, for the reset.
inline const StringTable& lookup_table(const EncoderTables& tables) {
    return tables.strings;
}
inline const WideTable& lookup_table(const WideEncoderState& wide) {
    return wide.table;
}

template <typename Dict>
void load_loop(LoopState<Dict>& st) {
    CodeWriter& w = st.ctx->writer;
    load_group_writer(w, st.writer, st.group);
    st.width = w.state.code_width;
    st.width_limit = w.state.width_limit;
    st.next_code = w.state.next_code;
    st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
    load_own(st);
}

template <typename Dict>
void save_loop(const LoopState<Dict>& st) {
    CodeWriter& w = st.ctx->writer;
    store_group_writer(w, st.writer, st.group);
    w.state.next_code = st.next_code;
    save_own(st);
}

// Writes one code. A full group with no width change, and room for it, goes out and into
// group_buffer without a call (two overlapping 8-byte moves cover its 9 to 16 bytes and nothing
// past them); everything else takes the code writer's own path.
template <typename Dict>
inline void emit_code(LoopState<Dict>& st, uint32_t code) {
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
// change due (lzw/stream/group_output); returns the first code not written.
template <typename Dict>
int write_whole_groups(const LoopState<Dict>& st, const uint32_t* codes, int k, int limit) {
    if (st.writer.bits != 0 || st.group_end != 8 * st.width) return k;
    return write_code_groups(st.ctx->writer, st.width, codes, k, limit);
}

// Writes codes recorded by the filling phase; the first was coded when next_code was `first`,
// and each later one a string after the one before.
template <typename Dict>
void write_recorded(LoopState<Dict>& st, const uint32_t* codes, int n, int first) {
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

// The block-mode ratio test, with the input counted to e.input_tally; schedules the next check.
// True when the ratio has stopped improving (best_ratio is then 0 again).
inline bool ratio_stops_improving(EncoderContext& e) {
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
        return false;
    }
    e.best_ratio = 0;
    return true;
}

// Runs the ratio check on a full dictionary at the given tally. True when it emptied the
// dictionary (the reset code is then written).
template <typename Dict>
bool ratio_check_resets(LoopState<Dict>& st, int64_t tally) {
    EncoderContext& e = *st.ctx;
    e.input_tally = tally;
    save_loop(st);
    const bool reset = ratio_stops_improving(e);
    if (reset) {
        empty_dictionary(e, *st.dict);
        e.writer.state.next_code = 257;
        e.writer.state.reset_pending = 1;
        write_code(e.writer, reset_code);
    }
    load_loop(st);
    return reset;
}

// Follows the string matched from p on through the table until a byte misses (true: c is that
// byte, taken, and slots its lookup) or the input ends (false).
template <typename Table, typename Slots>
inline bool follow_matches(const Table& table, const uint8_t*& p, const uint8_t* end,
                           uint32_t& match, uint32_t& c, Slots& slots) {
    while (p < end) {
        const uint32_t b = *p++;
        const Slots s = string_slots(table, match, b);
        const int code = table.probing ? probe_find(table, match, b) : slots_code(s, b);
        if (code < 0) {
            c = b;
            slots = s;
            return true;
        }
        match = static_cast<uint32_t>(code);
    }
    return false;
}

// follow_matches as a function of its own, so that its loop has the registers to itself: with the
// 12-bit filling phase around it, the table's address is spilled and reloaded for every lookup,
// which costs a fifth more on long runs. (At 13 to 16 bits the call per code costs more than that
// on runs: LoopTuning::matches_apart.) Its state is in locals through the loop.
template <typename Table, typename Slots>
[[gnu::noinline]] bool follow_matches_apart(const Table& table, const uint8_t*& p,
                                            const uint8_t* end, uint32_t& match, uint32_t& c,
                                            Slots& slots) {
    const uint8_t* q = p;
    uint32_t m = match;
    const bool missed = follow_matches(table, q, end, m, c, slots);
    p = q;
    match = m;
    return missed;
}

// The next miss from p on, runs included: as follow_matches (in a function of its own where
// Dict::tuning.matches_apart), after the run path where the match
// is a run string it knows. Key 0, while the dictionary holds it but the table does not
// (key0_kept_out), is a hit answered from its code.
template <typename Dict>
bool next_miss(LoopState<Dict>& st, const uint8_t*& p, const uint8_t* end, uint32_t& match,
               uint32_t& c, typename Dict::Slots& slots) {
    for (;;) {
        if (run_follows(st.ctx->runs, match, p, end)) p = follow_dict_run(st, p, end, match);
        const auto& table = lookup_table(*st.dict);
        if constexpr (Dict::tuning.matches_apart) {
            if (!follow_matches_apart(table, p, end, match, c, slots)) return false;
        } else {
            if (!follow_matches(table, p, end, match, c, slots)) return false;
        }
        if constexpr (Dict::tuning.key0_kept_out) {
            if ((match | c) == 0 && st.own.key0 >= 0) {
                match = static_cast<uint32_t>(st.own.key0);
                continue;
            }
        }
        return true;
    }
}

// The filling phase: the byte loop over [p, end) that places a string after every code. It
// returns once the dictionary has just become full, or at end. `tally` is exact at the returned
// position. While the dictionary has room it runs the branch-free stretch; else, and where the
// stretch leaves the rare cases to it, one string at a time.
template <typename Dict>
const uint8_t* fill_dictionary(LoopState<Dict>& st, const StreamSetup& setup, const uint8_t* p,
                               const uint8_t* const end, uint32_t& match_io, int64_t& tally) {
    const auto& table = lookup_table(*st.dict);
    const int code_ceiling = setup.code_ceiling;
    const uint8_t* const from = p;
    uint32_t match = match_io;
    bool full = false;
    while (p < end && !full) {
        // The fast stretch stops short of the dictionary's last code, which the loop below makes.
        const int room = code_ceiling - 1 - st.next_code;
        constexpr int most = Dict::tuning.round_bytes;
        int len = static_cast<int>(end - p < most ? end - p : most);
        if (Dict::tuning.stretch_cut_to_room && len > room) len = room;
        if (!table.probing && room > 0 && len >= Dict::tuning.least_fill_run && !st.long_matches) {
            int codes = 0;
            const int used = fill_stretch(st, p, end, len, match, codes);
            if (used >= Dict::tuning.least_match_sample)
                st.long_matches = codes * long_match_rate < used;
            write_recorded(st, st.dict->records.codes, codes, st.next_code);
            p += used;
            if (used == len) continue;
        }
        // One string at a time, until the fast stretch can take over again (after long matches,
        // once a stretch of round_bytes has shown that they have ended).
        const uint8_t* watched = p;
        int watched_codes = 0;
        while (p < end) {
            uint32_t c;
            typename Dict::Slots slots;
            if (!next_miss(st, p, end, match, c, slots)) break;
            emit_code(st, match);
            place_string(st, slots, match, c);
            match = c;
            ++st.next_code;
            if (st.next_code > st.width_limit) st.group_end = 0;
            if (st.next_code == code_ceiling) {
                full = true;
                break;
            }
            if (table.probing || code_ceiling - 1 - st.next_code < Dict::tuning.least_fill_run)
                continue;
            if (!st.long_matches) break;
            ++watched_codes;
            if (p - watched >= Dict::tuning.round_bytes) {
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

// The smallest position y of data[0, len) at which the tally after byte y reaches next_check, or
// len when none does; `tally` is the tally before data[0].
inline int check_position(const StreamSetup& setup, const uint8_t* data, int len, int64_t tally,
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

// One frozen round's parse: the run path for a round that starts in a run; four interleaved
// chains for a whole round whose lookups are not predictable (single: the last round's were); a
// shorter one by one branch-free chain where the dictionary has one (Dict::tuning.steady_chain);
// else the plain branchy chain.
template <typename Dict>
int parse_round(LoopState<Dict>& st, bool single, const uint8_t* p, int len, uint32_t& match) {
    const auto& table = lookup_table(*st.dict);
    uint32_t* const codes = st.dict->records.codes;
    if (round_starts_run(p, len)) return parse_runs(table, st.ctx->runs, p, len, match, codes);
    if (len == Dict::tuning.round_bytes && !single && !table.probing)
        return parse_interleaved(table, p, match, st.dict->records);
    if constexpr (Dict::tuning.steady_chain) {
        if (!single && !table.probing) return parse_steady(table, p, len, match, codes);
    }
    return parse_single(table, p, len, match, codes);
}

// The frozen phase over [p, end): the dictionary is full and cannot change until a reset. Parses
// round by round and writes the codes in order, with the ratio checks at the exact codes where
// the byte loop makes them. Returns end, or, after a reset, the position after the byte that
// ended the reset's code (then `frozen` is cleared and `match` is that byte). With more input
// after end (`cut`), a last round shorter than round_bytes is left for the next call, which starts
// there: the rounds stay whole, as the interleaved parse wants them. `single` carries the choice
// of parse from round to round.
template <typename Dict>
const uint8_t* code_frozen(LoopState<Dict>& st, bool& single, const StreamSetup& setup,
                           const uint8_t* p, const uint8_t* const end, bool cut, uint32_t& match,
                           int64_t& tally, bool& frozen) {
    const uint32_t* const codes = st.dict->records.codes;
    constexpr int round = Dict::tuning.round_bytes;
    while (p < end) {
        if (cut && end - p < round) break;
        const int len = end - p < round ? static_cast<int>(end - p) : round;
        const int n = parse_round(st, single, p, len, match);
        const int rate = static_cast<int>(static_cast<int64_t>(n) * 1000 / len);
        single = rate < rate_low_per_mille || rate > rate_high_per_mille;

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
            check_at =
                y + 1 + check_position(setup, p + y + 1, len - y - 1, at, st.ctx->next_check);
        }
        tally += len + (setup.newline_extra ? count_line_feeds(p, p + len) : 0);
        p += len;
    }
    return p;
}

// Codes [p, end) of a stream whose first byte has been taken, over the dictionary `dict` of the
// context, and returns where it stopped: end, or with more input after end (`cut`) the start of a
// frozen round that end would cut short. Every call works on the context alone and leaves all it
// needs there, so that a stream resumes at any byte.
template <typename Dict>
const uint8_t* code_dictionary_bytes(EncoderContext& e, Dict& dict, const uint8_t* p,
                                     const uint8_t* const end, bool cut) {
    const StreamSetup setup = {e.writer.params.code_ceiling, e.writer.params.block_mode != 0,
                               e.convert_lines ? 1 : 0};
    LoopState<Dict> st;
    st.ctx = &e;
    st.dict = &dict;
    st.own = {};
    load_loop(st);
    st.long_matches = e.long_matches;
    int64_t tally = e.input_tally;
    uint32_t match = e.match;
    bool frozen = e.frozen;
    bool single = e.single_chain;
    while (p < end) {
        if (!frozen) {
            p = fill_dictionary(st, setup, p, end, match, tally);
            if (st.next_code < setup.code_ceiling) continue;
            dictionary_full(st);
            frozen = true;
        } else {
            p = code_frozen(st, single, setup, p, end, cut, match, tally, frozen);
            if (frozen && p != end) break;
        }
    }
    save_loop(st);
    e.long_matches = st.long_matches;
    e.single_chain = single;
    e.input_tally = tally;
    e.match = match;
    e.frozen = frozen;
    return p;
}
