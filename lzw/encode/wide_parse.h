// The greedy parse against a full 13- to 16-bit dictionary, in rounds: four chains in one loop,
// then the exact stitch, the scheme lzw/parse_chains.h explains, over the wide table (its records
// parsed codes, lzw/packed_words.h, each holding a 16-bit code).
#pragma once

#include <cstdint>

#include "lzw/encode/parse_chains.h"
#include "lzw/encode/wide_table.h"

// The same rounds and segments as at 12 bits.
constexpr int wide_round_bytes = round_bytes;
constexpr int wide_segment_bytes = segment_bytes;

// Storage for one round, as at 12 bits.
using WideRoundRecords = RoundRecords;

// Both parse data[0, len) onward from `match`, write the codes that end inside the stretch into
// out in order, return their count, and leave in `match` the string still open at its end.
// parse_interleaved wants len == wide_round_bytes and the two-choice form; parse_single takes any
// length and either form, and suits inputs whose lookups are predictable.
int parse_interleaved(const WideTable& table, const uint8_t* data, uint32_t& match,
                      WideRoundRecords& records);
int parse_single(const WideTable& table, const uint8_t* data, int len, uint32_t& match,
                 uint32_t* out);
