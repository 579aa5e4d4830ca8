// The frozen-dictionary parse: four chains in one loop, then the exact stitch.
//
// A chain's step has no branch: both halves of the table are loaded, the matching entry (if any)
// is chosen by conditional moves, and the code record is stored every time but kept (the count
// advanced) only on a miss. What remains on each chain's critical path is an XOR, a load, a byte
// compare, two selects and a shift per byte, and four such chains overlap. Where lookups are
// predictable (a miss at nearly every byte, or very long matches) a plain branchy loop is faster,
// because a miss then starts the next code without waiting for the load.
#include "lzw/encode/parse_chains.h"

#include "lzw/encode/selects.h"

#include <cstring>

// The lookup of a chain's step (chain_step, lzw/encode/parse_chains.h): each slot's code and byte
// are read straight from memory (look_in), so that a step is few instructions, which is what four
// chains in flight are bound by. Global (with internal linkage), for that loop.
static inline void step_match(const StringTable& table, uint64_t c, uint64_t& match) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(table.flat + table.row[c]);
    const uint64_t s0 = match ^ table.offset[c];
    look_first<0>(table, row, c, match);
    look_in<0>(table, table.flat, s0, c, match);
}

int parse_interleaved(const StringTable& table, const uint8_t* data, uint32_t& match,
                      RoundRecords& records) {
    return interleave_chains(table, data, match, records);
}

int parse_steady(const StringTable& table, const uint8_t* data, int len, uint32_t& match,
                 uint32_t* out) {
    uint64_t m = match;
    uint64_t at = 0;
    for (uint64_t pos = 0; pos < static_cast<uint64_t>(len); ++pos) {
        const uint64_t c = data[pos];
        out[at] = static_cast<uint32_t>((pos << 16) + m);
        step_match(table, c, m);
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
    // with their fields' masks and shifts in those registers (lzw/encode/packed_words.h).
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
