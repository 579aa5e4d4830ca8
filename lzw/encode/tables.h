// The encoder's tables, held in its context (lzw/encode/encoder_context.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/encode/loop_tuning.h"
#include "lzw/encode/string_table.h"
#include "lzw/encode/parse_chains.h"

constexpr int slot_count = 5003;  // prime, so the probe visits every slot
constexpr int byte_shift = 4;     // 8 minus the doublings of slot_count needed to reach 65536
// The dictionary morvek writes: 12-bit codes.
constexpr int dictionary_size = 4096;

// The loop's own copy of the fixed table's state (lzw/encode/encode_loop.h): key 0's code and its
// slot in the fixed table (or -1), the strings placed since the wipe and how many of them the
// occupancy bits include, and where the next byte 0 of the call's input lies (nullptr: not yet
// looked for), which decides the filling loop's mode while key 0 is out.
struct Key0Counters {
    int32_t key0;
    int32_t key0_slot;
    int placed;
    int probed;
    const uint8_t* zero_at;
};

// The 9- to 12-bit dictionary, one of the two the encoding loop is instantiated on.
struct EncoderTables {
    // The loop's tuning over this dictionary. The fast stretch (lzw/encode/fill_run) stops at the
    // code limit itself, so it is not cut to the room left, and is worth starting from 8 bytes; its
    // rate of codes says whether matches are long only over 256 bytes or more (the short stretches
    // near the dictionary's end say nothing). Key 0 stays out of the string table while it can
    // still be lost (lzw/encode/slot_placement.h). Short frozen rounds have parse_steady. Matches
    // are followed in a function of its own (lzw/encode/encode_loop.h).
    static constexpr LoopTuning tuning = {round_bytes, false, 8, 256, true, true, true};
    using Slots = StringSlots;
    using LoopCounters = Key0Counters;

    // Which slots of the fixed 5003-slot table hold a positive key (byte * 2^maxbits + prefix
    // code), brought up to date only when it matters (lzw/encode/slot_placement.h).
    uint64_t slot_taken[(slot_count + 63) / 64];
    // Room to list the strings placed since the last wipe by code, as listed strings
    // (lzw/encode/packed_words.h): made from the string table only when needed (list_strings),
    // never kept up to date.
    uint32_t placed[dictionary_size];
    // The same strings for lookups (key 0 only once the dictionary is full).
    StringTable strings;
    // The frozen phase's parse records.
    RoundRecords records;
};

static_assert(sizeof(EncoderTables) < 96 * 1024, "the encoder's tables stay small");
