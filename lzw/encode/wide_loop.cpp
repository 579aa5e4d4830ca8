// The encoding loop (lzw/encode_loop.h) over the 13- to 16-bit dictionary, and what that
// dictionary alone does in it. At these widths the dictionary is a plain one (a string's code is
// found by its prefix code and its byte), in the wide two-choice table (lzw/wide_table); its
// filling stretch is lzw/wide_fill, its frozen chains lzw/wide_parse.
#include "lzw/encode/wide_loop.h"

#include "lzw/encode/encode_loop.h"
#include "lzw/encode/wide_encoder.h"
#include "lzw/encode/wide_fill.h"

// The wide dictionary's part of the loop (lzw/encode_loop.h). It keeps no counters of its own in
// the loop.
static void load_own(LoopState<WideEncoderState>&) {}
static void save_own(const LoopState<WideEncoderState>&) {}

// Without block mode the full dictionary stays to the stream's end: the frozen chains get their
// two-choice copy of it.
static void dictionary_full(LoopState<WideEncoderState>& st) {
    const EncoderContext& e = *st.ctx;
    WideEncoderState& wide = *st.dict;
    if (e.writer.params.block_mode != 0) return;
    if (freeze_wide_table(wide.table, wide.frozen, wide.placed, wide.first_code,
                          static_cast<uint32_t>(e.writer.params.code_ceiling)))
        wide.table.frozen = &wide.frozen;
}

static int fill_stretch(LoopState<WideEncoderState>& st, const uint8_t* p, const uint8_t*, int len,
                        uint32_t& match, int& codes) {
    WideEncoderState& wide = *st.dict;
    WideFillRun run = {match, static_cast<uint32_t>(st.next_code), 0};
    const int used =
        wide_fill_run(wide.table, wide.placed, wide.first_code, wide.records.codes, p, len, run);
    match = run.match;
    codes = run.codes;
    return used;
}

static const uint8_t* follow_dict_run(LoopState<WideEncoderState>& st, const uint8_t* p,
                                      const uint8_t* end, uint32_t& match) {
    return follow_wide_run(st.ctx->runs, st.dict->table, p, end, match);
}

static void place_string(LoopState<WideEncoderState>& st, const WideSlots& slots, uint32_t prefix,
                         uint32_t c) {
    WideEncoderState& wide = *st.dict;
    add_looked_up(wide.table, slots, prefix, c, static_cast<uint32_t>(st.next_code), wide.placed,
                  wide.first_code);
}

static void empty_dictionary(EncoderContext& e, WideEncoderState& wide) {
    clear_wide_table(wide.table, e.writer.params.code_ceiling);
    forget_run_strings(e.runs);
    wide.first_code = 257;
}

void wide_begin_dictionary(EncoderContext& e) {
    clear_wide_table(e.wide.table, e.writer.params.code_ceiling);
    // The run strings known from an earlier stream of this context are not this dictionary's.
    forget_run_strings(e.runs);
    e.wide.first_code = static_cast<uint32_t>(e.writer.state.next_code);
}

const uint8_t* code_wide_bytes(EncoderContext& e, const uint8_t* p, const uint8_t* const end,
                               bool cut) {
    return code_dictionary_bytes(e, e.wide, p, end, cut);
}
