// Deterministic test inputs of the kinds a compressor meets: each is the same on every run for a
// given length and seed, so a failure can be reproduced byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Lines of words drawn from a small vocabulary, with punctuation and numbers.
std::string text_like(size_t length, uint32_t seed);
// Fixed-size records of small counters, flags and a few wide fields, as in a table dump.
std::string binary_like(size_t length, uint32_t seed);
// Uniform random bytes: incompressible.
std::string random_bytes(size_t length, uint32_t seed);
// Long runs of NUL bytes broken by short stretches of other bytes.
std::string nul_runs(size_t length, uint32_t seed);
// Alternating 96 KiB stretches of text and random bytes: the ratio keeps falling once the
// dictionary is full, so block mode resets it again and again.
std::string text_random_mix(size_t length, uint32_t seed);
