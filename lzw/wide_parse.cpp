// The wide frozen-dictionary parse: the chains of lzw/parse_chains.cpp over the wide table, each
// step without a branch as there. The table lies in the second-level cache; four chains in flight
// hide most of its latency (six and eight measured no faster).
#include "lzw/wide_parse.h"

#include "lzw/packed_words.h"
#include "lzw/selects.h"

#include <cstring>

namespace {

// One byte of chain k at its segment's byte i: extend the match, or record the code that ends
// there and start anew. Every table is reached from `table` and every record from `records`, so
// that the four chains' state stays in registers.
template <int k>
inline void chain_step(const WideTable& table, const uint8_t* data, uint32_t i,
                       WideRoundRecords& records, uint32_t& match, int& count) {
    constexpr uint32_t start = k * wide_segment_bytes;
    const uint32_t c = data[start + i];
    const uint32_t a = table.flat[match ^ table.offset[0][c]];
    const uint32_t b = table.flat[wide_second_base + (match ^ table.offset[1][c])];
    uint32_t next_match = select_byte_equal(b, c, entry_code(b), c);
    next_match = select_byte_equal(a, c, entry_code(a), next_match);
    records.chain[k][count] = parsed_record(start + i, match);
    count += next_match < 256;
    match = next_match;
}

}  // namespace

int parse_interleaved(const WideTable& table, const uint8_t* data, uint32_t& match,
                      WideRoundRecords& records) {
    constexpr int L = wide_segment_bytes;
    static_assert(chain_count == 4, "the loop below steps four chains");

    // Chain 0 carries on the true parse; the others assume a code starts at their first byte.
    uint32_t m[4] = {match, data[L], data[2 * L], data[3 * L]};
    int n[4] = {0, 0, 0, 0};
    chain_step<0>(table, data, 0, records, m[0], n[0]);
    for (uint32_t i = 1; i < L; ++i) {
        chain_step<0>(table, data, i, records, m[0], n[0]);
        chain_step<1>(table, data, i, records, m[1], n[1]);
        chain_step<2>(table, data, i, records, m[2], n[2]);
        chain_step<3>(table, data, i, records, m[3], n[3]);
    }
    constexpr int K = chain_count;
    uint32_t* out = records.codes;
    std::memcpy(out, records.chain[0], static_cast<size_t>(n[0]) * sizeof *out);

    const uint32_t* const chains[K - 1] = {records.chain[1], records.chain[2], records.chain[3]};
    uint32_t cur = m[0];
    const int count = stitch_chains(table, data, L, out, n[0], cur, chains, n + 1, m + 1);
    match = cur;
    return count;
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
