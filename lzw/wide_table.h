// The dictionary's strings for 13- to 16-bit streams: a two-choice table (lzw/two_choice.h). The
// string (prefix, byte) lies in one of two halves, at prefix XOR an offset of the byte in each.
// The first half has a slot per prefix code, the second twice as many: a full 16-bit dictionary
// loads the table to a third, where cuckoo placement settles at once (at half load, as the 12-bit
// table runs, it would stall near its limit). The table, which every byte of the filling phase
// reads twice at random, is kept no larger than that: on the machines measured a chain of random
// loads took about 6 ns a load within 256 KiB, 15 ns within 768 KiB (this table) and 17 ns within
// 1 MiB.
#pragma once

#include <cstdint>

#include "lzw/packed_words.h"
#include "lzw/two_choice.h"

constexpr uint32_t wide_first_slots = 1u << 16;
constexpr uint32_t wide_second_slots = 1u << 17;
// Both halves lie in one array, the second after the first, and past them a word that takes the
// stores meant for nowhere.
constexpr uint32_t wide_second_base = wide_first_slots;
constexpr uint32_t wide_spare_slot = wide_first_slots + wide_second_slots;
// Entries of the probing form: 64 bits each, in the same storage.
constexpr uint32_t wide_probe_slots = wide_spare_slot / 2;
// The largest dictionary: 16-bit codes.
constexpr int wide_dictionary_size = 1 << 16;

struct WideTable {
    static constexpr TwoChoiceLimits limits = {512, 15};
    union {
        // Two-choice form: slot entries (lzw/packed_words.h).
        uint32_t flat[wide_spare_slot + 1];
        // Probing form: wide probe entries (lzw/packed_words.h).
        uint64_t probe[wide_probe_slots];
    };
    // Per byte, the offset of its slots in each half (below wide_first_slots and
    // wide_second_slots).
    uint32_t offset[2][256];
    int seed;
    bool probing;
};

inline uint32_t first_slot(const WideTable& t, uint32_t prefix, uint32_t byte) {
    return prefix ^ t.offset[0][byte];
}
inline uint32_t second_slot(const WideTable& t, uint32_t prefix, uint32_t byte) {
    return wide_second_base + (prefix ^ t.offset[1][byte]);
}
// The prefix of the string with this byte at this slot, and the string's other slot.
inline uint32_t slot_prefix(const WideTable& t, uint32_t slot, uint32_t byte) {
    return slot < wide_second_base ? slot ^ t.offset[0][byte]
                                   : (slot - wide_second_base) ^ t.offset[1][byte];
}
inline uint32_t other_slot(const WideTable& t, uint32_t slot, uint32_t byte) {
    const uint32_t prefix = slot_prefix(t, slot, byte);
    return slot < wide_second_base ? second_slot(t, prefix, byte) : first_slot(t, prefix, byte);
}

// Empties the table, back to its two-choice form with the first offsets.
void clear_wide_table(WideTable& t);
// Adds a string the table does not hold. The dictionary holds the codes [first_code, code]; should
// the table need a rebuild, they are listed into `placed` (wide_dictionary_size words) first.
void add_wide_string(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                     uint32_t first_code);
// Lists the strings by code: placed[code - first_code] is the wide listed string
// (lzw/packed_words.h) of each code from first_code up to (not including) end_code.
void list_wide_strings(const WideTable& t, uint32_t* placed, uint32_t first_code,
                       uint32_t end_code);

uint32_t wide_probe_home(uint32_t prefix, uint32_t byte);

inline int probe_find(const WideTable& t, uint32_t prefix, uint32_t byte) {
    const uint64_t want = wide_probe_entry(prefix, byte, 0);
    for (uint32_t h = wide_probe_home(prefix, byte);; h = h + 1 == wide_probe_slots ? 0 : h + 1) {
        const uint64_t e = t.probe[h];
        if (e == 0) return -1;
        if (wide_probe_key(e) == want) return static_cast<int>(probe_code(e));
    }
}

using WideSlots = SlotPair;

// Adds the string of a lookup that missed; the same as add_wide_string, but an empty slot among
// the two already loaded takes it at once.
inline void add_looked_up(WideTable& t, const WideSlots& s, uint32_t prefix, uint32_t byte,
                          uint32_t code, uint32_t* placed, uint32_t first_code) {
    if (!t.probing && place_in_free_slot(t.flat, s, slot_entry(code, byte))) return;
    add_wide_string(t, prefix, byte, code, placed, first_code);
}

// The code of the string prefix + byte, or -1 when the table does not hold it.
inline int find_string(const WideTable& t, uint32_t prefix, uint32_t byte) {
    if (t.probing) return probe_find(t, prefix, byte);
    return slots_code(string_slots(t, prefix, byte), byte);
}
