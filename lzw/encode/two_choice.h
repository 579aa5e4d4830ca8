// The two-choice table, the one design both dictionaries' tables use (lzw/encode/string_table for 9
// to 12 bits, lzw/encode/wide_table for 13 to 16); this is the one place it is explained.
//
// A string (prefix, byte) lies in one of two slots, one in each of the table's two parts, each
// slot a function of prefix and byte such that slot and byte together give the prefix back. So an
// entry holds only the code and the byte (a slot entry, lzw/encode/packed_words.h), and a lookup is
// two loads that do not wait on each other, with no probe loop and no branch. A new string that
// finds both its slots taken moves an occupant to its other slot, and that one's occupant on, and
// so on (cuckoo placement); with the table loaded to a third or so that settles quickly. When a
// walk runs too long, the byte offsets are drawn again and the table is rebuilt from a list of its
// strings; if no draw fits, the same storage becomes a plain linear-probing table (slower, never
// seen on real inputs, but exact all the same).
//
// The first part is always tried first and a string goes to the second only while its first slot
// is taken (a walk always begins by putting the new string in its first slot), and slots never
// empty until the table is cleared. So an entry whose byte matches in the first part is the string
// itself, and an empty slot, which reads as byte 0 with code 0, gives a code below 256, the same
// answer as a miss: a lookup is two byte compares, with no tag to build and no test for emptiness.
//
// A table type gives: `flat` (both parts in one array, slots indexed there), `probe` (the probing
// form) and `probing`, `seed`, its `limits`, and the calls first_slot, second_slot, other_slot (a
// string's other slot, from a slot and its byte), slot_prefix, draw_offsets, and probe_prefix,
// probe_byte and probe_code for its probing form's entries.
#pragma once

#include <cstdint>
#include <cstring>

#include "lzw/encode/packed_words.h"

struct TwoChoiceLimits {
    int max_moves;  // a cuckoo walk's bound
    int redraws;    // fresh draws of the offsets before the probing form
};

// A string's two slots (indexes in flat) and what they hold, for a lookup that may be followed by
// placing the same string.
struct SlotPair {
    uint32_t first;
    uint32_t second;
    uint32_t a;  // flat[first]
    uint32_t b;  // flat[second]
};

template <typename Table>
inline SlotPair string_slots(const Table& t, uint32_t prefix, uint32_t byte) {
    SlotPair s;
    s.first = first_slot(t, prefix, byte);
    s.second = second_slot(t, prefix, byte);
    s.a = t.flat[s.first];
    s.b = t.flat[s.second];
    return s;
}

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

// Calls put(prefix, byte, code) for each string the table holds, in either form; `slots` is the
// count of slots of flat.
template <typename Table, typename Put>
void list_table(const Table& t, uint32_t slots, const Put& put) {
    if (t.probing) {
        for (const auto e : t.probe)
            if (e != 0) put(probe_prefix(e), probe_byte(e), probe_code(e));
        return;
    }
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint32_t e = t.flat[slot];
        if (e != 0) put(slot_prefix(t, slot, entry_byte(e)), entry_byte(e), entry_code(e));
    }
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
    for (int moves = 0; moves < Table::limits.max_moves; ++moves) {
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
// every string. False when none of Table::limits.redraws draws does (the caller turns to the
// probing form).
template <typename Table, typename PlaceAll>
bool redraw_until_placed(Table& t, const PlaceAll& place_all) {
    // draw_offsets moves t.seed, so the bound is taken before the first draw: otherwise a set no
    // draw can hold would be redrawn for ever and the probing form never reached.
    const int first_seed = t.seed + 1;
    for (int seed = first_seed; seed < first_seed + Table::limits.redraws; ++seed) {
        std::memset(t.flat, 0, sizeof t.flat);
        draw_offsets(t, seed);
        if (place_all()) return true;
    }
    return false;
}
