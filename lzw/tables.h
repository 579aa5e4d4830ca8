// The codec's one static table area. The encoder's hash tables and the decoder's string tables
// never live at the same time, so they share storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/frozen_table.h"
#include "lzw/parse_chains.h"

constexpr int slot_count = 5003;  // prime, so the probe visits every slot
constexpr int byte_shift = 4;     // 8 minus the doublings of slot_count needed to reach 65536
constexpr int dictionary_size = 4096;
constexpr int expand_stack_size = slot_count * 4 - dictionary_size;
constexpr int lookup_bits = 14;
constexpr int lookup_slots = 1 << lookup_bits;  // under a quarter full with 3840 strings

// Once the dictionary is full the lookup table is no longer needed: its storage then holds the
// frozen table and the parse's records.
struct FrozenArea {
    FrozenTable table;
    FrozenKeys keys;
    RoundRecords records;
};

struct EncoderTables {
    // Which slots of the fixed 5003-slot table hold a positive key (byte * 2^maxbits + prefix code).
    uint64_t slot_taken[(slot_count + 63) / 64];
    // Every string placed since the last wipe, in order, as byte << 24 | prefix << 12 | code: the
    // frozen table is built from it.
    uint32_t placed[dictionary_size];
    union {
        // The same strings (all but key 0) for lookups: byte << 24 | prefix << 12 | code, 0 when
        // empty, found by linear probing from the slot encoder.cpp computes.
        uint32_t lookup[lookup_slots];
        FrozenArea frozen;
    };
};
static_assert(sizeof(FrozenArea) <= sizeof(uint32_t) * lookup_slots, "the frozen phase fits the lookup table's room");

// The decoder's tables share the storage with the encoder's. string_length and string_at let the
// decoder copy a string from where it last wrote
// it instead of walking its prefix chain.
struct DecoderTables {
    uint8_t suffix_table[dictionary_size];
    uint8_t expand_stack[expand_stack_size];
    uint16_t prefix_table[slot_count];
    // Length of the code's string when its chain is known to be sound (every link defined in this
    // block, each below the one before); 0 when it must be walked with every check.
    uint16_t string_length[dictionary_size];
    // Where the string was last written: in the output buffer, or for a byte value in a fixed
    // table of all 256; null once it has scrolled out of the buffer.
    const uint8_t* string_at[dictionary_size];
};

union CodecTables {
    EncoderTables encoder;
    DecoderTables decoder;
};

static_assert(sizeof(CodecTables) < 96 * 1024, "the codec's static tables stay small");

extern CodecTables codec_tables;
