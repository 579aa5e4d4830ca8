// The LZW encoder: the header, the stream's counters and the calls of encoder.h, and the encoding
// loop (lzw/encode/encode_loop.h) over the 9- to 12-bit dictionary, with what that dictionary alone
// does in it. Lookups go to the two-choice string table (lzw/encode/string_table); where the fixed
// 5003-slot table would have put each string (which decides key 0's fate, and so the bytes of the
// stream; lzw/encode/slot_placement) is worked out only while key 0 is in the dictionary or about
// to enter it. The filling stretch is lzw/encode/fill_run, the frozen chains
// lzw/encode/parse_chains.
#include "lzw/encode/encoder.h"

#include "lzw/stream/code_stream.h"
#include "lzw/encode/encode_loop.h"
#include "lzw/encode/fill_run.h"
#include "lzw/encode/slot_placement.h"
#include "lzw/stream/stream_header.h"
#include "lzw/encode/tables.h"
#include "lzw/encode/wide_loop.h"

#include <cstring>

namespace {

void wipe_hash(EncoderContext& e) {
    std::memset(e.tables.slot_taken, 0, sizeof e.tables.slot_taken);
    clear_string_table(e.tables.strings);
    e.key0_code = -1;
    e.key0_slot = -1;
    e.placed_count = 0;
    e.probed_count = 0;
    forget_run_strings(e.runs);
}

}  // namespace

// The 12-bit dictionary's part of the loop (lzw/encode/encode_loop.h).
static void load_own(LoopState<EncoderTables>& st) {
    const EncoderContext& e = *st.ctx;
    st.own.key0 = e.key0_code;
    st.own.key0_slot = e.key0_slot;
    st.own.placed = e.placed_count;
    st.own.probed = e.probed_count;
}

static void save_own(const LoopState<EncoderTables>& st) {
    EncoderContext& e = *st.ctx;
    e.key0_code = st.own.key0;
    e.key0_slot = st.own.key0_slot;
    e.placed_count = st.own.placed;
    e.probed_count = st.own.probed;
}

static void empty_dictionary(EncoderContext& e, EncoderTables&) {
    wipe_hash(e);
}

static int fill_stretch(LoopState<EncoderTables>& st, const uint8_t* p, const uint8_t* end, int len,
                        uint32_t& match, int& codes) {
    Key0Counters& k = st.own;
    // Where the next byte 0 lies, looked for once per stretch of input rather than once per fast
    // stretch, and only while key 0 is out: the filling loop's mode depends on it then alone.
    if (k.key0 < 0 && (k.zero_at == nullptr || k.zero_at < p)) {
        k.zero_at = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (k.zero_at == nullptr) k.zero_at = end;
    }
    const bool has_zero = k.key0 < 0 && k.zero_at < p + len;
    FillRun run = {match,  st.next_code, k.placed, 0,
                   k.key0, k.key0_slot,  has_zero, st.ctx->writer.params.code_ceiling - 1};
    const int used = fill_run(*st.dict, p, len, run);
    k.placed = run.placed;
    if (k.key0 >= 0) k.probed = k.placed;
    k.key0 = run.key0;
    k.key0_slot = run.key0_slot;
    match = run.match;
    codes = run.codes;
    return used;
}

static const uint8_t* follow_dict_run(LoopState<EncoderTables>& st, const uint8_t* p,
                                      const uint8_t* end, uint32_t& match) {
    return follow_run(st.ctx->runs, st.dict->strings, st.own.key0, p, end, match);
}

// Places the string just coded (prefix, c) as code st.next_code: in the string table, and
// (when it matters) in the fixed table's occupancy.
static void place_string(LoopState<EncoderTables>& st, const StringSlots& slots, uint32_t prefix,
                         uint32_t c) {
    EncoderTables& tables = *st.dict;
    Key0Counters& k = st.own;
    uint32_t code = static_cast<uint32_t>(st.next_code);
    const int first_code = st.next_code - k.placed;
    ++k.placed;
    if ((prefix | c) == 0) {
        // Key 0 comes in (it is absent, or it would have been found). Its first slot is 0, which
        // only a string with the same first slot (byte b after prefix 16b) can have taken; with
        // none of those placed since the wipe it lands there for good
        // (lzw/encode/slot_placement.h), and no probe need be made.
        bool slot0_taken = false;
        for (uint32_t b = 1; b < 256 && !slot0_taken; ++b)
            slot0_taken = find_string(tables.strings, b << byte_shift, b) >= 0;
        if (!slot0_taken) {
            k.key0 = st.next_code;
            k.key0_slot = 0;
            k.probed = k.placed;
            // It stays until the wipe: from now on an ordinary string of the table.
            add_string(tables.strings, 0, 0, code, tables.placed, first_code, k.placed, -1);
            return;
        }
        // Otherwise where it lands depends on every placement so far, so those probes are made
        // now, in the order of their codes.
        if (k.probed < k.placed - 1) {
            list_strings(tables.strings, tables.placed, first_code, k.placed - 1);
            replay_placements(tables.slot_taken, tables.placed, k.probed, k.placed - 1);
        }
        k.key0 = st.next_code;
        k.key0_slot = insertion_slot(tables.slot_taken, -1, 0, 0);
        k.probed = k.placed;
        return;
    }
    if (k.key0 >= 0 && k.key0_slot != 0) {
        // While key 0 is in, each placement may take its slot, and then key 0 is no longer found
        // (never at slot 0: no probe reaches it).
        int i = insertion_slot(tables.slot_taken, k.key0_slot, static_cast<int>(c),
                               static_cast<int>(prefix));
        if (i == k.key0_slot) {
            k.key0 = -1;
            k.key0_slot = -1;
        }
        mark_taken(tables.slot_taken, i);
        k.probed = k.placed;
    }
    add_looked_up(tables.strings, slots, prefix, c, code, tables.placed, first_code, k.placed);
}

static void dictionary_full(LoopState<EncoderTables>& st) {
    // Nothing changes until a reset, and key 0, if still in, joins the table.
    EncoderTables& tables = *st.dict;
    if (st.own.key0 >= 0 && tables.strings.key0 < 0)
        add_string(tables.strings, 0, 0, static_cast<uint32_t>(st.own.key0), tables.placed,
                   st.next_code - st.own.placed, st.own.placed, st.own.key0);
}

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
            p = code_dictionary_bytes(e, e.tables, p, stop, stop != end);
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
