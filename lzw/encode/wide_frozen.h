// The frozen wide dictionary of a stream without resets: once the dictionary is full it cannot
// change, so its strings are copied once into a two-choice table (lzw/two_choice.h) whose lookup
// is two loads instead of the three ways' three, for the frozen chains, which are bound by their
// instructions. The first half has a slot per code of the width, the second twice as many (768 KiB
// in all at 16 bits, a third loaded, where two choices settle at once). The second half comes
// first in the array, so that both slots are the prefix XOR an offset that holds the half's place
// (no add). Streams in block mode freeze for short stretches between resets and keep the ways.
#pragma once

#include <cstdint>

#include "lzw/encode/packed_words.h"
#include "lzw/encode/two_choice.h"
#include "lzw/encode/wide_table.h"

// Slots at 16 bits, the most.
constexpr uint32_t frozen_slots = 3u << 16;

struct WideFrozenTable {
    static constexpr TwoChoiceLimits limits = {512, 4};
    // Slot entries of the 12-bit layout (lzw/packed_words.h), with 16-bit codes.
    uint32_t flat[frozen_slots];
    // Per byte, its slot's index in flat XOR the prefix, in each half: the first half lies at
    // [2 * codes, 3 * codes), the second at [0, 2 * codes).
    uint32_t offset[2][256];
    uint32_t codes;  // the width's count of codes
    int seed;
};

inline uint32_t first_slot(const WideFrozenTable& t, uint32_t prefix, uint32_t byte) {
    return prefix ^ t.offset[0][byte];
}
inline uint32_t second_slot(const WideFrozenTable& t, uint32_t prefix, uint32_t byte) {
    return prefix ^ t.offset[1][byte];
}
inline bool in_first_half(const WideFrozenTable& t, uint32_t slot) {
    return slot >= 2 * t.codes;
}
inline uint32_t slot_prefix(const WideFrozenTable& t, uint32_t slot, uint32_t byte) {
    return slot ^ t.offset[in_first_half(t, slot) ? 0 : 1][byte];
}
inline uint32_t other_slot(const WideFrozenTable& t, uint32_t slot, uint32_t byte) {
    const uint32_t prefix = slot_prefix(t, slot, byte);
    return in_first_half(t, slot) ? second_slot(t, prefix, byte) : first_slot(t, prefix, byte);
}

// Copies the full dictionary of `table` (the codes from first_code up, listed into `placed`,
// wide_dictionary_size words) into f. False when no draw of offsets holds it: the three ways
// then stay the frozen chains' table.
bool freeze_wide_table(const WideTable& table, WideFrozenTable& f, uint32_t* placed,
                       uint32_t first_code, uint32_t codes);

// The code of the string prefix + byte, or -1 (for the chains' stitch).
inline int find_string(const WideFrozenTable& t, uint32_t prefix, uint32_t byte) {
    return slots_code(string_slots(t, prefix, byte), byte);
}
