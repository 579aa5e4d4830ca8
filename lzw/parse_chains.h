// The greedy parse of a stretch of input against the frozen dictionary, in rounds of round_bytes.
// Against a fixed dictionary the parse from a given position is always the same, and two parses
// that ever start a code at the same position agree from there on. So a round is cut into
// chain_count segments, each parsed from its own start in one loop (independent chains of loads
// hide each other's latency), and then stitched: the true parse runs on past a segment's end
// until one of its code starts meets one of the next segment's, and takes that segment's codes
// from there. The result is exactly the parse the byte-at-a-time loop makes.
#pragma once

#include <cstdint>

#include "lzw/string_table.h"

constexpr int chain_count = 4;
constexpr int round_bytes = 2048;
constexpr int segment_bytes = round_bytes / chain_count;

// A parsed code: the position in the round of the byte that ended it (the first byte of the next
// code) << 16 | code.
inline uint32_t parsed_code(uint32_t record) {
    return record & 0xFFFF;
}
inline int parsed_end(uint32_t record) {
    return static_cast<int>(record >> 16);
}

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
