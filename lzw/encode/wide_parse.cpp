// The wide frozen-dictionary parse: the chains of lzw/parse_chains.cpp over the wide table, each
// step without a branch as there. The table lies in the second-level cache; four chains in flight
// hide most of its latency (six and eight measured no faster).
#include "lzw/encode/wide_parse.h"

#include "lzw/encode/packed_words.h"
#include "lzw/encode/selects.h"
#include "lzw/encode/wide_frozen.h"

#include <cstring>

// The lookup of a chain's step (chain_step, lzw/parse_chains.h): the three ways loaded, the entry
// chosen by conditional moves from the last way's side. Global (with internal linkage), for that
// loop.
static inline void step_match(const WideTable& table, uint64_t c, uint64_t& match) {
    const uint64_t low = match & table.low_mask;
    const uint64_t key = (match & ~uint64_t{table.low_mask}) | c;
    const uint64_t s0 = low ^ table.offset[0][c];
    const uint64_t s1 = low ^ table.offset[1][c];
    const uint64_t s2 = low ^ table.offset[2][c];
    uint64_t next_match = c;
    look_key(table, s2, key, next_match);
    look_key(table, s1, key, next_match);
    look_key(table, s0, key, next_match);
    match = next_match;
}

// The same over the frozen copy: both halves loaded, the entry chosen from b's side.
static inline void step_match(const WideFrozenTable& table, uint64_t c, uint64_t& match) {
    const uint64_t a = table.flat[match ^ table.offset[0][c]];
    const uint64_t b = table.flat[match ^ table.offset[1][c]];
    const uint64_t next_match = select_byte_equal(b, c, b >> 8, c);
    match = select_byte_equal(a, c, a >> 8, next_match);
}

int parse_interleaved(const WideTable& table, const uint8_t* data, uint32_t& match,
                      WideRoundRecords& records) {
    if (table.frozen) return interleave_chains(*table.frozen, data, match, records);
    return interleave_chains(table, data, match, records);
}

int parse_single(const WideTable& table, const uint8_t* data, int len, uint32_t& match,
                 uint32_t* out) {
    uint32_t m = match;
    int n = 0;
    if (table.probing) return parse_by_lookups(table, data, len, match, out);
    // First way first: most strings sit there, so in a long match the next byte waits on a mask,
    // an XOR, one load and a shift, the tests being predicted.
    for (int pos = 0; pos < len; ++pos) {
        const uint32_t c = data[pos];
        const uint32_t low = m & table.low_mask;
        const uint32_t key = wide_key(table, m, c);
        uint32_t e = table.flat[low ^ table.offset[0][c]];
        if (wide_entry_key(e) != key && e != 0) {
            e = table.flat[low ^ table.offset[1][c]];
            if (wide_entry_key(e) != key && e != 0) e = table.flat[low ^ table.offset[2][c]];
        }
        if (wide_entry_key(e) == key && e != 0) {
            m = wide_entry_code(e);
            continue;
        }
        out[n++] = parsed_record(static_cast<uint32_t>(pos), m);
        m = c;
    }
    match = m;
    return n;
}
