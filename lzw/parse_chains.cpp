// The frozen-dictionary parse: four chains in one loop, then the exact stitch.
//
// A chain's step has no branch: both halves of the table are loaded, the matching entry (if any)
// is chosen by a conditional move, and the code record is stored every time but kept (the count
// advanced) only on a miss. What remains on each chain's critical path is an XOR, a load, a
// compare and two selects per byte, and four such chains overlap. Where lookups are predictable
// (a miss at nearly every byte, or very long matches) a plain branchy loop is faster, because a
// miss then starts the next code without waiting for the load.
#include "lzw/parse_chains.h"

#include <cstring>

namespace {

// One byte of one chain: extend the match, or record the code that ends at pos and start anew.
inline void chain_step(const uint32_t* t0, const uint32_t* t1, const uint16_t* o0,
                       const uint16_t* o1, uint32_t c, uint32_t pos, uint32_t& match, uint32_t* out,
                       int& count) {
    uint32_t tag = 0x100 | c;
    uint32_t a = t0[match ^ o0[c]];
    uint32_t b = t1[match ^ o1[c]];
    uint32_t e = select_equal(a & 0x1FF, tag, a, b);
    uint32_t key = e & 0x1FF;
    out[count] = pos << 16 | match;
    count += key != tag;
    match = select_equal(key, tag, e >> 9, c);
}

}  // namespace

int parse_interleaved(const StringTable& table, const uint8_t* data, uint32_t& match,
                      RoundRecords& records) {
    constexpr int L = segment_bytes;
    static_assert(chain_count == 4, "the loop below steps four chains");
    const uint32_t* t0 = table.half[0];
    const uint32_t* t1 = table.half[1];
    const uint16_t* o0 = table.offset[0];
    const uint16_t* o1 = table.offset[1];
    uint32_t* out = records.codes;
    uint32_t* r1 = records.chain[0];
    uint32_t* r2 = records.chain[1];
    uint32_t* r3 = records.chain[2];

    // Chain 0 carries on the true parse; the others assume a code starts at their first byte.
    uint32_t m0 = match, m1 = data[L], m2 = data[2 * L], m3 = data[3 * L];
    int n0 = 0, n1 = 0, n2 = 0, n3 = 0;
    chain_step(t0, t1, o0, o1, data[0], 0, m0, out, n0);
    for (uint32_t i = 1; i < L; ++i) {
        chain_step(t0, t1, o0, o1, data[i], i, m0, out, n0);
        chain_step(t0, t1, o0, o1, data[L + i], L + i, m1, r1, n1);
        chain_step(t0, t1, o0, o1, data[2 * L + i], 2 * L + i, m2, r2, n2);
        chain_step(t0, t1, o0, o1, data[3 * L + i], 3 * L + i, m3, r3, n3);
    }

    // Stitch. Segment 0's codes are the true ones. At each later segment the true parse goes on
    // from where it stands, byte by byte, until it starts a code where that segment's chain also
    // started one (its first byte, or the end of one of its codes); from there on the chain's codes
    // are the true ones. A segment where the two never meet is simply parsed here.
    const uint32_t ends[chain_count - 1] = {m1, m2, m3};
    const int counts[chain_count - 1] = {n1, n2, n3};
    int n = n0;
    uint32_t m = m0;
    int pos = L;
    for (int k = 1; k < chain_count; ++k) {
        const uint32_t* chain = records.chain[k - 1];
        const int chain_n = counts[k - 1];
        const int start = k * L;
        const int stop = start + L;
        int j = 0;
        while (pos < stop) {
            uint32_t c = data[pos];
            int code = find_string(table, m, c);
            if (code >= 0) {
                m = static_cast<uint32_t>(code);
                ++pos;
                continue;
            }
            out[n++] = static_cast<uint32_t>(pos) << 16 | m;
            m = c;
            int from = -1;
            if (pos == start) {
                from = 0;
            } else {
                while (j < chain_n && parsed_end(chain[j]) < pos) ++j;
                if (j < chain_n && parsed_end(chain[j]) == pos) from = j + 1;
            }
            if (from >= 0) {
                std::memcpy(out + n, chain + from,
                            static_cast<size_t>(chain_n - from) * sizeof *out);
                n += chain_n - from;
                m = ends[k - 1];
                pos = stop;
                break;
            }
            ++pos;
        }
    }
    match = m;
    return n;
}

// Aligned to a cache line: its loop is short, and where it falls against 64-byte lines moved
// incompressible data's speed by 6% when unrelated code before it changed size.
__attribute__((aligned(64))) int parse_single(const StringTable& table, const uint8_t* data,
                                              int len, uint32_t& match, uint32_t* out) {
    uint32_t m = match;
    int n = 0;
    if (table.probing) {
        for (int pos = 0; pos < len; ++pos) {
            uint32_t c = data[pos];
            int code = find_string(table, m, c);
            if (code >= 0) {
                m = static_cast<uint32_t>(code);
            } else {
                out[n++] = static_cast<uint32_t>(pos) << 16 | m;
                m = c;
            }
        }
        match = m;
        return n;
    }
    // First half first: most strings sit there (it takes them while it has room), so in a long
    // match the next byte waits on one XOR, one load and a shift, the tests being predicted.
    for (int pos = 0; pos < len; ++pos) {
        uint32_t c = data[pos];
        uint32_t tag = 0x100 | c;
        uint32_t a = table.half[0][m ^ table.offset[0][c]];
        if ((a & 0x1FF) == tag) {
            m = a >> 9;
            continue;
        }
        uint32_t b = table.half[1][m ^ table.offset[1][c]];
        if ((b & 0x1FF) == tag) {
            m = b >> 9;
            continue;
        }
        out[n++] = static_cast<uint32_t>(pos) << 16 | m;
        m = c;
    }
    match = m;
    return n;
}
