// The frozen-dictionary parse: four chains in one loop, then the exact stitch.
//
// A chain's step has no branch: both halves of the table are loaded, the matching entry (if any)
// is chosen by conditional moves, and the code record is stored every time but kept (the count
// advanced) only on a miss. What remains on each chain's critical path is an XOR, a load, a byte
// compare, two selects and a shift per byte, and four such chains overlap. Where lookups are
// predictable (a miss at nearly every byte, or very long matches) a plain branchy loop is faster,
// because a miss then starts the next code without waiting for the load.
#include "lzw/parse_chains.h"

#include "lzw/selects.h"

#include <cstring>

namespace {

// Where chain k's records start among the round's records taken as one array of words: the true
// codes, then each later chain's own.
template <int k>
constexpr uint64_t chain_base = k == 0 ? 0 : round_bytes + (k - 1) * segment_bytes;

// One byte of chain k at its segment's byte i: extend the match, or record the code that ends
// there and start anew. Each slot's code and byte are read straight from memory (look_in), so
// that a step is few instructions, which is what four chains in flight are bound by; a miss
// leaves the byte itself, which is its own code. Every table is reached from `table` and every
// record from `words` by a running index, so that the chains' state stays in registers.
template <int k>
inline void chain_step(const StringTable& table, const uint8_t* data, uint64_t i, uint32_t* words,
                       uint64_t& match, uint64_t& at) {
    constexpr uint64_t start = k * segment_bytes;
    const uint64_t c = data[start + i];
    // A parsed code (lzw/packed_words.h), made in 64-bit registers.
    words[at] = static_cast<uint32_t>(((start + i) << 16) + match);
    const uint8_t* row = reinterpret_cast<const uint8_t*>(table.flat + table.row[c]);
    const uint64_t s0 = match ^ table.offset[c];
    look_first<0>(table, row, c, match);
    look_in<0>(table, table.flat, s0, c, match);
    count_miss(match, at);
}

}  // namespace

int parse_interleaved(const StringTable& table, const uint8_t* data, uint32_t& match,
                      RoundRecords& records) {
    constexpr int L = segment_bytes;
    static_assert(chain_count == 4, "the loop below steps four chains");
    static_assert(sizeof records == sizeof(uint32_t) * (round_bytes + 3 * segment_bytes),
                  "the records are one array of words");
    uint32_t* const words = reinterpret_cast<uint32_t*>(&records);
    uint32_t* out = records.codes;

    // Chain 0 carries on the true parse; the others assume a code starts at their first byte.
    uint64_t m0 = match, m1 = data[L], m2 = data[2 * L], m3 = data[3 * L];
    uint64_t at0 = chain_base<0>, at1 = chain_base<1>, at2 = chain_base<2>, at3 = chain_base<3>;
    chain_step<0>(table, data, 0, words, m0, at0);
    for (uint64_t i = 1; i < L; ++i) {
        chain_step<0>(table, data, i, words, m0, at0);
        chain_step<1>(table, data, i, words, m1, at1);
        chain_step<2>(table, data, i, words, m2, at2);
        chain_step<3>(table, data, i, words, m3, at3);
    }
    const int n0 = static_cast<int>(at0 - chain_base<0>);
    const int n1 = static_cast<int>(at1 - chain_base<1>);
    const int n2 = static_cast<int>(at2 - chain_base<2>);
    const int n3 = static_cast<int>(at3 - chain_base<3>);

    const uint32_t* const chains[chain_count - 1] = {records.chain[0], records.chain[1],
                                                     records.chain[2]};
    const int counts[chain_count - 1] = {n1, n2, n3};
    const uint32_t ends[chain_count - 1] = {static_cast<uint32_t>(m1), static_cast<uint32_t>(m2),
                                            static_cast<uint32_t>(m3)};
    uint32_t m = static_cast<uint32_t>(m0);
    const int n = stitch_chains(table, data, L, out, n0, m, chains, counts, ends);
    match = m;
    return n;
}

int parse_steady(const StringTable& table, const uint8_t* data, int len, uint32_t& match,
                 uint32_t* out) {
    uint64_t m = match;
    uint64_t at = 0;
    for (uint64_t pos = 0; pos < static_cast<uint64_t>(len); ++pos) {
        const uint64_t c = data[pos];
        out[at] = static_cast<uint32_t>((pos << 16) + m);
        const uint8_t* row = reinterpret_cast<const uint8_t*>(table.flat + table.row[c]);
        const uint64_t s0 = m ^ table.offset[c];
        look_first<0>(table, row, c, m);
        look_in<0>(table, table.flat, s0, c, m);
        count_miss(m, at);
    }
    match = static_cast<uint32_t>(m);
    return static_cast<int>(at);
}

// Aligned to a cache line: its loop is short, and where it falls against 64-byte lines moved
// incompressible data's speed by 6% when unrelated code before it changed size.
__attribute__((aligned(64))) int parse_single(const StringTable& table, const uint8_t* data,
                                              int len, uint32_t& match, uint32_t* out) {
    uint32_t m = match;
    int n = 0;
    if (table.probing) return parse_by_lookups(table, data, len, match, out);
    // First half first: most strings sit there (it takes them while it has room), so in a long
    // match the next byte waits on one XOR, one load and a shift, the tests being predicted.
    // Counts and codes are 64-bit, as indexes want them; entries and parsed codes are read and made
    // with their fields' masks and shifts in those registers (lzw/packed_words.h).
    uint64_t code = m;
    uint64_t count = 0;
    for (uint64_t pos = 0; pos < static_cast<uint64_t>(len); ++pos) {
        const uint64_t c = data[pos];
        const uint64_t a = table.flat[code ^ table.offset[c]];
        if ((a & 0xFF) == c && a > 0xFF) {
            code = a >> 8;
            continue;
        }
        const uint64_t b = table.flat[table.row[c] + code];
        if ((b & 0xFF) == c && b > 0xFF) {
            code = b >> 8;
            continue;
        }
        out[count++] = static_cast<uint32_t>(pos << 16 | code);
        code = c;
    }
    m = static_cast<uint32_t>(code);
    n = static_cast<int>(count);
    match = m;
    return n;
}
