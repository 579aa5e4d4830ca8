// The encoder's tables, held in its context (lzw/encoder.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/string_table.h"
#include "lzw/parse_chains.h"

constexpr int slot_count = 5003;  // prime, so the probe visits every slot
constexpr int byte_shift = 4;     // 8 minus the doublings of slot_count needed to reach 65536
// The dictionary morvek writes: 12-bit codes.
constexpr int dictionary_size = 4096;

struct EncoderTables {
    // Which slots of the fixed 5003-slot table hold a positive key (byte * 2^maxbits + prefix
    // code), brought up to date only when it matters (see encoder.cpp).
    uint64_t slot_taken[(slot_count + 63) / 64];
    // Room to list the strings placed since the last wipe by code, as byte << 24 | prefix << 12 |
    // code: made from the string table only when needed (list_strings), never kept up to date.
    uint32_t placed[dictionary_size];
    // The same strings for lookups (key 0 only once the dictionary is full).
    StringTable strings;
    // The frozen phase's parse records.
    RoundRecords records;
};

static_assert(sizeof(EncoderTables) < 96 * 1024, "the encoder's tables stay small");
