// The two-choice table, the one design both dictionaries' tables use (lzw/string_table for 9 to
// 12 bits, lzw/wide_table for 13 to 16); this is the one place it is explained.
//
// A string (prefix, byte) lies in one of two slots, one in each of the table's two parts, each
// slot a function of prefix and byte such that slot and byte together give the prefix back. So an
// entry holds only the code and the byte (a slot entry, lzw/packed_words.h), and a lookup is two
// loads that do not wait on each other, with no probe loop and no branch. A new string that finds
// both its slots taken moves an occupant to its other slot, and that one's occupant on, and so on
// (cuckoo placement); with the table loaded to a third or so that settles quickly. When a walk
// runs too long, the byte offsets are drawn again and the table is rebuilt from a list of its
// strings; if no draw fits, the same storage becomes a plain linear-probing table (slower, never
// seen on real inputs, but exact all the same).
//
// The first part is always tried first and a string goes to the second only while its first slot
// is taken (a walk always begins by putting the new string in its first slot), and slots never
// empty until the table is cleared. So an entry whose byte matches in the first part is the string
// itself, and an empty slot, which reads as byte 0 with code 0, gives a code below 256, the same
// answer as a miss: a lookup is two byte compares, with no tag to build and no test for emptiness.
//
// A table type gives: `flat` (both parts in one array, slots indexed there), `seed`, the
// constants max_moves (a walk's bound) and redraws (fresh draws before the probing form), and
// the calls first_slot, second_slot, other_slot (a string's other slot, from a slot and its byte),
// slot_prefix and draw_offsets.
#pragma once

#include <cstdint>
#include <cstring>

#include "lzw/packed_words.h"

// A string's two slots (indexes in flat) and what they hold, for a lookup that may be followed by
// placing the same string.
struct SlotPair {
    uint32_t first;
    uint32_t second;
    uint32_t a;  // flat[first]
    uint32_t b;  // flat[second]
};

// The code of the looked-up string, or -1.
inline int slots_code(const SlotPair& s, uint32_t byte) {
    const uint32_t e = entry_byte(s.a) == byte ? s.a : s.b;
    return entry_holds(e, byte) ? static_cast<int>(entry_code(e)) : -1;
}

// Places the entry in whichever of the lookup's two slots is empty, first one first; false when
// both are taken.
inline bool place_in_free_slot(uint32_t* flat, const SlotPair& s, uint32_t entry) {
    if (s.a == 0) {
        flat[s.first] = entry;
        return true;
    }
    if (s.b == 0) {
        flat[s.second] = entry;
        return true;
    }
    return false;
}

// Cuckoo placement. False when the walk ran too long; one string is then out of the table:
// `left` is its entry and `left_prefix` its prefix.
template <typename Table>
bool place_two_choice(Table& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t& left,
                      uint32_t& left_prefix) {
    uint32_t entry = slot_entry(code, byte);
    const uint32_t s0 = first_slot(t, prefix, byte);
    const uint32_t s1 = second_slot(t, prefix, byte);
    if (t.flat[s0] == 0) {
        t.flat[s0] = entry;
        return true;
    }
    if (t.flat[s1] == 0) {
        t.flat[s1] = entry;
        return true;
    }
    uint32_t slot = s0;
    for (int moves = 0; moves < Table::max_moves; ++moves) {
        const uint32_t old = t.flat[slot];
        t.flat[slot] = entry;
        if (old == 0) return true;
        // The evicted string's prefix comes back from its slot and byte; it goes to its other part.
        entry = old;
        slot = other_slot(t, slot, entry_byte(old));
    }
    left = entry;
    left_prefix = slot_prefix(t, slot, entry_byte(entry));
    return false;
}

// The rebuild: fresh draws of the offsets, each into an emptied table, until place_all() places
// every string. False when none of Table::redraws draws does (the caller turns to the probing
// form).
template <typename Table, typename PlaceAll>
bool redraw_until_placed(Table& t, const PlaceAll& place_all) {
    // draw_offsets moves t.seed, so the bound is taken before the first draw: otherwise a set no
    // draw can hold would be redrawn for ever and the probing form never reached.
    const int first_seed = t.seed + 1;
    for (int seed = first_seed; seed < first_seed + Table::redraws; ++seed) {
        std::memset(t.flat, 0, sizeof t.flat);
        draw_offsets(t, seed);
        if (place_all()) return true;
    }
    return false;
}
