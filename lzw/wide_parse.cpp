// The wide frozen-dictionary parse: the chains of lzw/parse_chains.cpp over the wide table, each
// step without a branch as there. The table lies in the second-level cache; four chains in flight
// hide most of its latency (six and eight measured no faster).
#include "lzw/wide_parse.h"

#include "lzw/packed_words.h"
#include "lzw/selects.h"

#include <cstring>

// One byte of chain k at its segment's byte i (interleave_chains, lzw/parse_chains.h): extend the
// match, or record the code that ends there and start anew. Global (with internal linkage), for
// that loop.
template <int k>
static inline void chain_step(const WideTable& table, const uint8_t* data, uint64_t i,
                              uint32_t* words, uint64_t& match, uint64_t& at) {
    constexpr uint64_t start = k * segment_bytes;
    const uint64_t c = data[start + i];
    // A parsed code (lzw/packed_words.h), made in 64-bit registers.
    words[at] = static_cast<uint32_t>(((start + i) << 16) + match);
    const uint64_t a = table.flat[match ^ table.offset[0][c]];
    const uint64_t b = table.flat[wide_second_base + (match ^ table.offset[1][c])];
    uint64_t next_match = select_byte_equal(b, c, b >> 8, c);
    next_match = select_byte_equal(a, c, a >> 8, next_match);
    count_miss(next_match, at);
    match = next_match;
}

int parse_interleaved(const WideTable& table, const uint8_t* data, uint32_t& match,
                      WideRoundRecords& records) {
    return interleave_chains(table, data, match, records);
}

int parse_single(const WideTable& table, const uint8_t* data, int len, uint32_t& match,
                 uint32_t* out) {
    uint32_t m = match;
    int n = 0;
    if (table.probing) return parse_by_lookups(table, data, len, match, out);
    // First half first: most strings sit there, so in a long match the next byte waits on one
    // XOR, one load and a shift, the tests being predicted.
    for (int pos = 0; pos < len; ++pos) {
        const uint32_t c = data[pos];
        const uint32_t a = table.flat[m ^ table.offset[0][c]];
        if (entry_holds(a, c)) {
            m = entry_code(a);
            continue;
        }
        const uint32_t b = table.flat[wide_second_base + (m ^ table.offset[1][c])];
        if (entry_holds(b, c)) {
            m = entry_code(b);
            continue;
        }
        out[n++] = parsed_record(static_cast<uint32_t>(pos), m);
        m = c;
    }
    match = m;
    return n;
}
