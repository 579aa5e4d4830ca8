// The 13- to 16-bit encoder's driver: the header, the stream's counters, and the byte loop in its
// two phases, as the 12-bit encoder runs them (lzw/encoder.cpp) but over a plain dictionary.
// While the dictionary fills, every code is followed by a new string, placed in the two-choice
// table (lzw/wide_table) by the branch-free stretch (lzw/wide_fill). Once it is full it cannot
// change until a reset (or the end), and the rest is parsed in rounds against the same table,
// four chains at a time (lzw/wide_parse), then written in order, with each ratio check at the
// exact code where a byte-at-a-time loop makes it.
#include "lzw/wide_encoder.h"

#include "lzw/codec_host.h"
#include "lzw/encoder.h"
#include "lzw/group_output.h"
#include "lzw/stream_header.h"
#include "lzw/wide_fill.h"
#include "lzw/wide_parse.h"
#include "platform/console.h"
#include "platform/stream.h"

#include <cstring>

namespace {

constexpr int64_t check_interval = 10000;
constexpr int64_t shifted_ratio_threshold = 0x007FFFFF;

// Output goes to the stream in slices of this size rather than filling its whole buffer: a
// megabyte of output streaming through the cache would push the table out of it.
constexpr ptrdiff_t output_window = 32 * 1024;

// Bytes in [from, to) that count twice in conversion mode.
int64_t count_line_feeds(const uint8_t* from, const uint8_t* to) {
    int64_t n = 0;
    for (; from < to; ++from) n += *from == '\n';
    return n;
}

void load_loop(WideLoop& st) {
    load_group_writer(st.writer, st.group);
    st.width = code_state.code_width;
    st.width_limit = code_state.width_limit;
    st.next_code = code_state.next_code;
    st.group_end = st.next_code > st.width_limit ? 0 : 8 * st.width;
}

void save_loop(const WideLoop& st) {
    store_group_writer(st.writer, st.group);
    code_state.next_code = st.next_code;
}

// Writes one code. A full group with no width change, and room for it, goes out and into
// group_buffer without a call (two overlapping 8-byte moves cover its 13 to 16 bytes); everything
// else takes the code channel's own path.
inline void emit_code(WideLoop& st, uint32_t code) {
    pack_code(st.writer, st.group, code, st.width);
    if (st.writer.bits < st.group_end) return;
    Stream& out = current_output;
    GroupWriter& w = st.writer;
    if (w.bits == 8 * st.width && st.next_code <= st.width_limit && !out.error && out.end - out.next >= 16) {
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
// change due; returns the first code not written.
int write_whole_groups(const WideLoop& st, const uint32_t* codes, int k, int limit) {
    if (st.writer.bits != 0 || st.group_end != 8 * st.width) return k;
    return write_code_groups(st.width, codes, k, limit, output_window);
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
bool ratio_check_resets(WideEncoderState* e, WideLoop& st, int64_t tally) {
    e->input_tally = tally;
    e->next_check = tally + check_interval;
    int64_t ratio;
    if (tally > shifted_ratio_threshold) {
        ratio = output_tally >> 8;
        ratio = ratio == 0 ? 0x7FFFFFFF : tally / ratio;
    } else {
        ratio = (tally * 256) / output_tally;
    }
    if (ratio > e->best_ratio) {
        e->best_ratio = ratio;
        return false;
    }
    e->best_ratio = 0;
    clear_wide_table(e->table);
    e->first_code = 257;
    save_loop(st);
    code_state.next_code = 257;
    code_state.reset_pending = 1;
    write_code(reset_code);
    load_loop(st);
    return true;
}

// Bytes below which a fast stretch is not worth starting.
constexpr int least_fill_run = 64;
// Fewer codes than one per this many bytes: long matches.
constexpr int long_match_rate = 16;

// The filling phase: the byte loop over [p, end) that places a string after every code. Returns
// once the dictionary has just become full, or at end; `tally` is exact at the returned position.
const uint8_t* fill_dictionary(WideEncoderState* e, WideLoop& st, const uint8_t* p, const uint8_t* const end,
                               uint32_t& match_io, int64_t& tally) {
    WideTable& t = e->table;
    const int code_ceiling = e->code_ceiling;
    const uint8_t* const from = p;
    uint32_t match = match_io;
    bool full = false;
    while (p < end && !full) {
        const int room = code_ceiling - 1 - st.next_code;
        int len = static_cast<int>(end - p < wide_round_bytes ? end - p : wide_round_bytes);
        if (len > room) len = room;
        if (!t.probing && len >= least_fill_run && !e->long_matches) {
            WideFillRun run = {match, static_cast<uint32_t>(st.next_code), 0};
            const int used = wide_fill_run(t, e->placed, e->first_code, e->records.codes, p, len, run);
            e->long_matches = run.codes * long_match_rate < used;
            write_recorded(st, e->records.codes, run.codes, st.next_code);
            match = run.match;
            p += used;
            if (used == len) continue;
        }
        // One string at a time, until the fast stretch can take over again (after long matches,
        // once a stretch of wide_round_bytes has shown that they have ended).
        const uint8_t* watched = p;
        int watched_codes = 0;
        while (p < end) {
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
                    add_wide_string(t, match, c, static_cast<uint32_t>(st.next_code), e->placed, e->first_code);
            } else {
                const int code = wide_probe_find(t, match, c);
                if (code >= 0) {
                    match = static_cast<uint32_t>(code);
                    continue;
                }
                emit_code(st, match);
                add_wide_string(t, match, c, static_cast<uint32_t>(st.next_code), e->placed, e->first_code);
            }
            match = c;
            ++st.next_code;
            if (st.next_code > st.width_limit) st.group_end = 0;
            if (st.next_code == code_ceiling) {
                full = true;
                break;
            }
            if (t.probing || code_ceiling - 1 - st.next_code < least_fill_run) continue;
            if (!e->long_matches) break;
            ++watched_codes;
            if (p - watched >= wide_round_bytes) {
                if (watched_codes * long_match_rate >= p - watched) {
                    e->long_matches = false;
                    break;
                }
                watched = p;
                watched_codes = 0;
            }
        }
    }
    tally += (p - from) + (e->newline_extra ? count_line_feeds(from, p) : 0);
    match_io = match;
    return p;
}

// Output codes per input byte outside which one branchy chain beats four interleaved ones: below,
// matches are very long (runs); above, nearly every byte is a miss (incompressible data).
constexpr int rate_low_per_mille = 67;
constexpr int rate_high_per_mille = 830;

// The smallest position y of data[0, len) at which the tally after byte y reaches next_check, or
// len when none does; `tally` is the tally before data[0].
int check_position(const WideEncoderState* e, const uint8_t* data, int len, int64_t tally) {
    if (!e->block_mode) return len;
    if (!e->newline_extra) {
        int64_t y = e->next_check - tally - 1;
        if (y < 0) y = 0;
        return y < len ? static_cast<int>(y) : len;
    }
    if (tally + 2 * static_cast<int64_t>(len) < e->next_check) return len;
    for (int y = 0; y < len; ++y) {
        tally += 1 + (data[y] == '\n');
        if (tally >= e->next_check) return y;
    }
    return len;
}

// The frozen phase over [p, end): the dictionary is full and cannot change until a reset. Returns
// end, or, after a reset, the position after the byte that ended the reset's code (then `frozen`
// is cleared and `match` is that byte).
const uint8_t* code_frozen(WideEncoderState* e, WideLoop& st, const uint8_t* p, const uint8_t* const end,
                           uint32_t& match, int64_t& tally, bool& frozen) {
    const WideTable& t = e->table;
    WideRoundRecords& records = e->records;
    uint32_t* codes = records.codes;
    while (p < end) {
        const int len = end - p < wide_round_bytes ? static_cast<int>(end - p) : wide_round_bytes;
        int n;
        if (len == wide_round_bytes && !e->single_chain && !t.probing)
            n = parse_wide_interleaved(t, p, match, records);
        else
            n = parse_wide_single(t, p, len, match, codes);
        const int rate = static_cast<int>(static_cast<int64_t>(n) * 1000 / len);
        e->single_chain = rate < rate_low_per_mille || rate > rate_high_per_mille;

        int check_at = check_position(e, p, len, tally);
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
            const int64_t at = tally + y + 1 + (e->newline_extra ? count_line_feeds(p, p + y + 1) : 0);
            if (ratio_check_resets(e, st, at)) {
                tally = at;
                match = p[y];
                frozen = false;
                return p + y + 1;
            }
            check_at = y + 1 + check_position(e, p + y + 1, len - y - 1, at);
        }
        tally += len + (e->newline_extra ? count_line_feeds(p, p + len) : 0);
        p += len;
    }
    return p;
}

}  // namespace

void encode_wide_stream(WideEncoderState* e, uint8_t ext_char) {
    Stream& in = current_input;
    if (!codec_settings.no_header) write_stream_header(ext_char);

    CodeState& cs = code_state;
    bit_offset = 0;
    output_tally = 3;
    cs.reset_pending = 0;
    cs.code_width = first_width;
    cs.width_limit = first_width_limit;
    cs.next_code = stream_params.block_mode ? 257 : 256;
    e->best_ratio = 0;
    e->input_tally = 1;
    e->next_check = check_interval;
    e->code_ceiling = stream_params.code_ceiling;
    e->block_mode = stream_params.block_mode != 0;
    e->newline_extra = codec_settings.convert_lines ? 1 : 0;
    e->first_code = static_cast<uint32_t>(cs.next_code);
    e->single_chain = false;
    e->long_matches = false;

    const int first = stream_get_byte(in);
    // The loop state in a local through the loop, so that it can stay in registers.
    WideLoop st;
    load_loop(st);
    int64_t tally = e->input_tally;
    if (first >= 0) {
        clear_wide_table(e->table);
        uint32_t match = static_cast<uint32_t>(first);
        bool frozen = false;
        while (in.next < in.end || stream_refill(in)) {
            const uint8_t* p = in.next;
            const uint8_t* const end = in.end;
            while (p < end) {
                if (!frozen) {
                    p = fill_dictionary(e, st, p, end, match, tally);
                    frozen = st.next_code == e->code_ceiling;
                } else {
                    p = code_frozen(e, st, p, end, match, tally, frozen);
                }
            }
            in.next = const_cast<uint8_t*>(end);
        }
        // The last code, through the same writer: at 16 bits it may not fit write_code's signed
        // argument.
        emit_code(st, match);
    }
    save_loop(st);
    e->loop = st;
    e->input_tally = tally;
    write_code(-1);

    if (codec_settings.show_statistics) {
        write_error_text("Compression: ");
        show_percentage(e->input_tally - output_tally, e->input_tally);
    }
    if (output_tally > e->input_tally) run_status = 2;
}
