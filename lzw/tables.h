// The encoder's static table area.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int slot_count = 5003;  // prime, so the probe visits every slot
constexpr int byte_shift = 4;     // 8 minus the doublings of slot_count needed to reach 65536
constexpr int lookup_bits = 14;
constexpr int lookup_slots = 1 << lookup_bits;  // under a quarter full with 3840 strings

struct EncoderTables {
    // Which slots of the fixed 5003-slot table hold a positive key (byte * 2^maxbits + prefix code).
    uint64_t slot_taken[(slot_count + 63) / 64];
    // The same strings (all but key 0) for lookups: byte << 24 | prefix << 12 | code, 0 when empty,
    // found by linear probing from the slot encoder.cpp computes.
    uint32_t lookup[lookup_slots];
};

// The decoder's tables, sized for 16-bit codes, have storage of their own (lzw/decoder_tables.h).
union CodecTables {
    EncoderTables encoder;
};

static_assert(sizeof(CodecTables) < 96 * 1024, "the codec's static tables stay small");

extern CodecTables codec_tables;
