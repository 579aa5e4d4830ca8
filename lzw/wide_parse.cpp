// The wide frozen-dictionary parse. A chain's step has no branch: both halves are loaded, the
// matching entry chosen by conditional moves, and the code record stored every time but kept
// only on a miss. The table is larger than the first-level cache, so four chains in flight also
// hide the misses to the second level.
#include "lzw/wide_parse.h"

#include "lzw/string_table.h"

#include <cstring>

namespace {

inline void chain_step(const uint32_t* t0, const uint32_t* t1, const uint32_t* o0, const uint32_t* o1, uint32_t c,
                       uint32_t pos, uint32_t& match, uint32_t* out, int& count) {
    const uint32_t a = t0[match ^ o0[c]];
    const uint32_t b = t1[match ^ o1[c]];
    uint32_t next_match = select_equal(b & 0xFF, c, b >> 8, c);
    next_match = select_equal(a & 0xFF, c, a >> 8, next_match);
    out[count] = pos << 16 | match;
    count += next_match < 256;
    match = next_match;
}

}  // namespace

int parse_wide_interleaved(const WideTable& table, const uint8_t* data, uint32_t& match, WideRoundRecords& records) {
    constexpr int K = wide_chain_count;
    constexpr int L = wide_segment_bytes;
    const uint32_t* t0 = table.flat;
    const uint32_t* t1 = table.flat + wide_second_base;
    const uint32_t* o0 = table.offset[0];
    const uint32_t* o1 = table.offset[1];
    uint32_t* outs[K];
    outs[0] = records.codes;
    for (int k = 1; k < K; ++k) outs[k] = records.chain[k - 1];

    // Chain 0 carries on the true parse; the others assume a code starts at their first byte.
    uint32_t m[K];
    int n[K];
    m[0] = match;
    n[0] = 0;
    for (int k = 1; k < K; ++k) {
        m[k] = data[k * L];
        n[k] = 0;
    }
    chain_step(t0, t1, o0, o1, data[0], 0, m[0], outs[0], n[0]);
    for (uint32_t i = 1; i < L; ++i) {
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) chain_step(t0, t1, o0, o1, data[k * L + i], k * L + i, m[k], outs[k], n[k]);
    }

    // Stitch: the true parse goes on into each later segment until it starts a code where that
    // segment's chain also started one; from there the chain's codes are the true ones.
    uint32_t* out = records.codes;
    int count = n[0];
    uint32_t cur = m[0];
    int pos = L;
    for (int k = 1; k < K; ++k) {
        const uint32_t* chain = outs[k];
        const int chain_n = n[k];
        const int start = k * L;
        const int stop = start + L;
        int j = 0;
        while (pos < stop) {
            const uint32_t c = data[pos];
            const int code = find_wide_string(table, cur, c);
            if (code >= 0) {
                cur = static_cast<uint32_t>(code);
                ++pos;
                continue;
            }
            out[count++] = static_cast<uint32_t>(pos) << 16 | cur;
            cur = c;
            int from = -1;
            if (pos == start) {
                from = 0;
            } else {
                while (j < chain_n && parsed_end(chain[j]) < pos) ++j;
                if (j < chain_n && parsed_end(chain[j]) == pos) from = j + 1;
            }
            if (from >= 0) {
                std::memcpy(out + count, chain + from, static_cast<size_t>(chain_n - from) * sizeof *out);
                count += chain_n - from;
                cur = m[k];
                pos = stop;
                break;
            }
            ++pos;
        }
    }
    match = cur;
    return count;
}

int parse_wide_single(const WideTable& table, const uint8_t* data, int len, uint32_t& match, uint32_t* out) {
    uint32_t m = match;
    int n = 0;
    if (table.probing) {
        for (int pos = 0; pos < len; ++pos) {
            const uint32_t c = data[pos];
            const int code = wide_probe_find(table, m, c);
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
    // First half first: most strings sit there, so in a long match the next byte waits on one
    // XOR, one load and a shift, the tests being predicted.
    for (int pos = 0; pos < len; ++pos) {
        const uint32_t c = data[pos];
        const uint32_t a = table.flat[m ^ table.offset[0][c]];
        if ((a & 0xFF) == c && a >= 0x10000) {
            m = a >> 8;
            continue;
        }
        const uint32_t b = table.flat[wide_second_base + (m ^ table.offset[1][c])];
        if ((b & 0xFF) == c && b >= 0x10000) {
            m = b >> 8;
            continue;
        }
        out[n++] = static_cast<uint32_t>(pos) << 16 | m;
        m = c;
    }
    match = m;
    return n;
}
