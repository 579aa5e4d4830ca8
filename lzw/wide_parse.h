// The greedy parse against a full 13- to 16-bit dictionary, in rounds: four chains in one loop,
// then the exact stitch, as lzw/parse_chains does for 12 bits (its records and round sizes are
// shared: a record holds a 16-bit code).
#pragma once

#include <cstdint>

#include "lzw/parse_chains.h"
#include "lzw/wide_table.h"

// Both parse data[0, len) onward from `match`, write the codes that end inside the stretch into
// out in order, return their count, and leave in `match` the string still open at its end.
// parse_wide_interleaved wants len == round_bytes and the two-choice form; parse_wide_single
// takes any length and either form, and suits inputs whose lookups are predictable.
int parse_wide_interleaved(const WideTable& table, const uint8_t* data, uint32_t& match, RoundRecords& records);
int parse_wide_single(const WideTable& table, const uint8_t* data, int len, uint32_t& match, uint32_t* out);
