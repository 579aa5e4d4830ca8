// The greedy parse of a stretch of input against the frozen dictionary, in rounds of round_bytes.
// Against a fixed dictionary the parse from a given position is always the same, and two parses
// that ever start a code at the same position agree from there on. So a round is cut into
// chain_count segments, each parsed from its own start in one loop (independent chains of loads
// hide each other's latency), and then stitched: the true parse runs on past a segment's end
// until one of its code starts meets one of the next segment's, and takes that segment's codes
// from there. The result is exactly the parse the byte-at-a-time loop makes.
// This is the one place the frozen chains are explained; the wide parse (lzw/encode/wide_parse)
// runs the same scheme over its own table, with the same stitch (stitch_chains, below), and writes
// its codes as parsed codes (lzw/encode/packed_words.h) too.
#pragma once

#include <cstdint>

#include <cstring>

#include "lzw/encode/packed_words.h"
#include "lzw/encode/selects.h"
#include "lzw/encode/string_table.h"

constexpr int chain_count = 4;
constexpr int round_bytes = 2048;
constexpr int segment_bytes = round_bytes / chain_count;

// Storage for one round: the exact codes, and each later chain's own codes before stitching. (The
// filling phase records its codes in `codes` too, a stretch of at most round_bytes at a time.)
struct RoundRecords {
    uint32_t codes[round_bytes];
    uint32_t chain[chain_count - 1][segment_bytes];
};

// Both parse data[0, len) (len at most round_bytes) onward from `match`, the code of the string
// matched so far (begun before data). They write the codes that end inside the stretch into
// out, in order, return their count, and leave in `match` the string still open at its end.
// parse_interleaved wants len == round_bytes and the table in its cuckoo form; parse_single
// takes any length and either form, and suits inputs where the outcome of each lookup is
// predictable (it branches on it).
int parse_interleaved(const StringTable& table, const uint8_t* data, uint32_t& match,
                      RoundRecords& records);
// parse_steady is one chain of chain_step's branch-free steps, for any length, in the cuckoo form:
// a stretch shorter than a round where the lookups are not predictable.
int parse_steady(const StringTable& table, const uint8_t* data, int len, uint32_t& match,
                 uint32_t* out);
int parse_single(const StringTable& table, const uint8_t* data, int len, uint32_t& match,
                 uint32_t* out);

// The greedy parse of data[0, len) one lookup at a time (find_string of the table's own), as
// parse_single makes it: for a table in its linear-probing form.
template <typename Table>
int parse_by_lookups(const Table& table, const uint8_t* data, int len, uint32_t& match,
                     uint32_t* out) {
    uint32_t m = match;
    int n = 0;
    for (int pos = 0; pos < len; ++pos) {
        const uint32_t c = data[pos];
        const int code = find_string(table, m, c);
        if (code >= 0) {
            m = static_cast<uint32_t>(code);
        } else {
            out[n++] = parsed_record(static_cast<uint32_t>(pos), m);
            m = c;
        }
    }
    match = m;
    return n;
}

// The stitch, for either table (find_string of its own). out holds segment 0's codes, n of them,
// and m is the string open at that segment's end; chains[k - 1], counts[k - 1] and ends[k - 1] are
// chain k's codes, their count and the string open at its end, for k from 1 to chain_count - 1.
// At each later segment the true parse goes on from where it stands, byte by byte, until it starts
// a code where that segment's chain also started one (its first byte, or the end of one of its
// codes); from there on the chain's codes are the true ones. A segment where the two never meet is
// simply parsed here. Returns the count of codes in out, and leaves in m the string open at the
// round's end.
template <typename Table>
int stitch_chains(const Table& table, const uint8_t* data, int segment, uint32_t* out, int n,
                  uint32_t& m, const uint32_t* const* chains, const int* counts,
                  const uint32_t* ends) {
    int pos = segment;
    for (int k = 1; k < chain_count; ++k) {
        const uint32_t* chain = chains[k - 1];
        const int chain_n = counts[k - 1];
        const int start = k * segment;
        const int stop = start + segment;
        int j = 0;
        while (pos < stop) {
            const uint32_t c = data[pos];
            const int code = find_string(table, m, c);
            if (code >= 0) {
                m = static_cast<uint32_t>(code);
                ++pos;
                continue;
            }
            out[n++] = parsed_record(static_cast<uint32_t>(pos), m);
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
    return n;
}

// Where chain k's records start among the round's records taken as one array of words: the true
// codes, then each later chain's own.
template <int k>
constexpr uint64_t chain_base = k == 0 ? 0 : round_bytes + (k - 1) * segment_bytes;

// One byte of chain k at its segment's byte i: record the code that would end there (a parsed
// code, made in 64-bit registers) at words[at], then extend the match by the byte, or start anew
// from it on a miss, which alone keeps the record (the count advances). The lookup is the table's
// own step_match(table, c, match): branch-free, a miss leaving the byte itself, its own code.
template <int k, typename Table>
inline void chain_step(const Table& table, const uint8_t* data, uint64_t i, uint32_t* words,
                       uint64_t& match, uint64_t& at) {
    constexpr uint64_t start = k * segment_bytes;
    const uint64_t c = data[start + i];
    words[at] = static_cast<uint32_t>(((start + i) << 16) + match);
    step_match(table, c, match);
    count_miss(match, at);
}

// parse_interleaved over either table: the four chains in one loop, then the stitch. The records
// are reached from one base by running indexes, so that the chains' state stays in registers.
template <typename Table>
int interleave_chains(const Table& table, const uint8_t* data, uint32_t& match,
                      RoundRecords& records) {
    constexpr int L = segment_bytes;
    static_assert(chain_count == 4, "the loop below steps four chains");
    static_assert(sizeof records == sizeof(uint32_t) * (round_bytes + 3 * segment_bytes),
                  "the records are one array of words");
    uint32_t* const words = reinterpret_cast<uint32_t*>(&records);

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
    const uint32_t* const chains[chain_count - 1] = {records.chain[0], records.chain[1],
                                                     records.chain[2]};
    const int counts[chain_count - 1] = {static_cast<int>(at1 - chain_base<1>),
                                         static_cast<int>(at2 - chain_base<2>),
                                         static_cast<int>(at3 - chain_base<3>)};
    const uint32_t ends[chain_count - 1] = {static_cast<uint32_t>(m1), static_cast<uint32_t>(m2),
                                            static_cast<uint32_t>(m3)};
    uint32_t m = static_cast<uint32_t>(m0);  // in a register through the stitch
    const int n = stitch_chains(table, data, L, records.codes, static_cast<int>(at0), m, chains,
                                counts, ends);
    match = m;
    return n;
}
