// Runs of one byte at memory speed. Inside a run of byte b, with the string matched so far one of
// the run strings b, bb, bbb, ..., the greedy parse can only move on to the next longer run
// string, and it reaches a string only through its prefixes, so the run strings it can reach are
// b^1 .. b^k for some k. The run path keeps their codes (found once, then extended as the
// dictionary grows), measures the run against them many bytes at a time, and so moves the match
// exactly where the byte-at-a-time loop would, without a lookup per byte. It never codes or adds
// anything itself: it stops at the byte the parse misses on (the run string after b^k is not in
// the dictionary, or the run has ended), and the encoder's own loop takes that byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lzw/encode/string_table.h"
#include "lzw/encode/wide_table.h"

// The codes of the run strings of one byte, as far as they are known. Only the encoder's run
// path changes it; a wipe of the dictionary forgets it.
struct RunStrings {
    uint32_t last_match;  // the match the run path last left, and its length as a run string
    int last_length;
    int count;  // codes[0, count) are the codes of b^1 .. b^count
    uint32_t byte;
    // At most 65281 run strings of one byte (16-bit codes): the literal and one per dictionary
    // code. Only the pages a run reaches are ever touched: 8 KiB at 12 bits.
    uint16_t codes[1 << 16];
};

void forget_run_strings(RunStrings& runs);

// How many bytes of a run are worth leaving the byte loop for (one 8-byte compare tells).
constexpr ptrdiff_t least_run = 8;

// True when the next bytes continue a run the match is a run string of: match a literal b (the
// first byte of a code) or the match the run path last left, and the next 8 bytes all its byte.
inline bool run_follows(const RunStrings& runs, uint32_t match, const uint8_t* p,
                        const uint8_t* end) {
    if (end - p < least_run) return false;
    uint32_t b = match;
    if (match >= 256) {
        if (match != runs.last_match) return false;
        b = runs.byte;
    }
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word == b * 0x0101010101010101u;
}

// True when data[0, len) begins with a run worth the run path (a frozen round that starts in one).
inline bool round_starts_run(const uint8_t* data, int len) {
    constexpr int span = 32;
    if (len < span) return false;
    uint64_t first, word;
    std::memcpy(&first, data, 8);
    if (first != data[0] * 0x0101010101010101u) return false;
    uint64_t diff = 0;
    for (int k = 8; k < span; k += 8) {
        std::memcpy(&word, data + k, 8);
        diff |= word ^ first;
    }
    return diff == 0;
}

// The count of bytes equal to b at the start of p[0, limit).
size_t run_length(const uint8_t* p, size_t limit, uint32_t b);

// Moves match along the run that begins at p, when match is a run string the run path knows (see
// run_follows) and p holds its byte: as far as the dictionary has longer run strings and the
// input has bytes of the run. Returns where it stopped (p itself when there is no such run):
// end, a byte that is not the run's, or the run's byte that the parse misses on. key0 is key 0's
// code when the dictionary holds it (byte 0 after the literal 0), else -1; the table answers
// every other lookup.
const uint8_t* follow_run(RunStrings& runs, const StringTable& table, int32_t key0,
                          const uint8_t* p, const uint8_t* end, uint32_t& match);

// The greedy parse of a frozen round, as parse_single makes it (lzw/encode/parse_chains.h), for a
// round that begins in a run: runs go through follow_run, and once they give way to other bytes the
// rest of the round goes to parse_single. The table must hold key 0 if the dictionary does.
int parse_runs(const StringTable& table, RunStrings& runs, const uint8_t* data, int len,
               uint32_t& match, uint32_t* out);

// The same two for 13- to 16-bit streams, whose dictionary has no key 0 rule.
const uint8_t* follow_wide_run(RunStrings& runs, const WideTable& table, const uint8_t* p,
                               const uint8_t* end, uint32_t& match);
int parse_runs(const WideTable& table, RunStrings& runs, const uint8_t* data, int len,
               uint32_t& match, uint32_t* out);
