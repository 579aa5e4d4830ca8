// The greedy parse against a full 13- to 16-bit dictionary, in rounds: four chains in one loop,
// then the exact stitch, as lzw/parse_chains does for 12 bits (with the same record format: one
// holds a 16-bit code).
#pragma once

#include <cstdint>

#include "lzw/parse_chains.h"
#include "lzw/wide_table.h"

constexpr int wide_chain_count = 4;
constexpr int wide_round_bytes = 2048;
constexpr int wide_segment_bytes = wide_round_bytes / wide_chain_count;

// Storage for one round: the exact codes, and each chain's own codes before stitching, side by
// side so that one base reaches them all. (The filling phase records its codes in `codes` too, a
// stretch of at most wide_round_bytes at a time.)
struct WideRoundRecords {
    uint32_t codes[wide_round_bytes];
    uint32_t chain[wide_chain_count][wide_segment_bytes];
};

// Both parse data[0, len) onward from `match`, write the codes that end inside the stretch into
// out in order, return their count, and leave in `match` the string still open at its end.
// parse_wide_interleaved wants len == wide_round_bytes and the two-choice form; parse_wide_single
// takes any length and either form, and suits inputs whose lookups are predictable.
int parse_wide_interleaved(const WideTable& table, const uint8_t* data, uint32_t& match,
                           WideRoundRecords& records);
int parse_wide_single(const WideTable& table, const uint8_t* data, int len, uint32_t& match,
                      uint32_t* out);
