// The 9- to 12-bit dictionary's strings for lookups, in both phases of the encoder: a two-choice
// table (lzw/encode/two_choice.h). The first part, of 4096 slots, holds a string at prefix XOR an
// offset of the byte; the second, of 8192, at a start of the byte's plus the prefix, so that its
// load waits on nothing else once the prefix is known. With 3840 strings at most in 12288 slots the
// cuckoo walks settle quickly.
//
// Key 0 (byte 0 after prefix 0) is kept out of the table while it can still be forgotten
// (lzw/encode/slot_placement.h): it is added once it cannot, at the latest when the dictionary is
// full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lzw/encode/packed_words.h"
#include "lzw/encode/two_choice.h"

// Prefixes are codes below 4096.
constexpr int prefix_codes = 4096;
constexpr int first_part_slots = prefix_codes;
constexpr int second_part_slots = 8192;
// Both parts lie in one array, the second after the first, and past them a word that takes the
// stores meant for nowhere.
constexpr int second_part_start = first_part_slots;
constexpr int spare_slot = first_part_slots + second_part_slots;
constexpr int probe_slots = 8192;

struct StringTable {
    static constexpr TwoChoiceLimits limits = {256, 32};
    union {
        // Cuckoo form: slot entries (lzw/encode/packed_words.h).
        uint32_t flat[spare_slot + 1];
        // Probing form (probing set): listed strings (lzw/encode/packed_words.h), 0 empty.
        uint32_t probe[probe_slots];
    };
    // A string's first slot is prefix ^ offset[byte]; its second is row[byte] + prefix, with
    // row[byte] in [second_part_start, spare_slot - prefix_codes].
    uint16_t offset[256];
    uint16_t row[256];
    int seed;      // the offsets' draw
    int32_t key0;  // key 0's code while the table holds it, else -1: rebuilds keep it
    bool probing;
    // Some slot may hold something. A zeroed table is empty, so a fresh context's first clearing
    // leaves its pages untouched: only those the strings reach are brought in.
    bool written;
};

// Empties the table, back to its cuckoo form with the first offsets. Storage of unknown content
// must have `written` set first.
void clear_string_table(StringTable& t);
// Adds the string, which must not be in the table yet (key 0 too: the table then holds it). The
// dictionary holds the codes [first_code, first_code + count), this one included; should the table
// need a rebuild, they are listed into `placed` first (list_strings). key0_code >= 0 adds key 0
// itself to a rebuild, as a key 0 the table holds always is.
void add_string(StringTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                int first_code, int count, int32_t key0_code);
// Lists the table's strings by code: placed[code - first_code] is the listed string
// (lzw/encode/packed_words.h) of each of the codes [first_code, first_code + count). A code the
// table does not hold (key 0's) gets 0, which rebuilds skip like key 0.
void list_strings(const StringTable& t, uint32_t* placed, int first_code, int count);

uint32_t probe_home(uint32_t prefix, uint32_t byte);

inline uint32_t first_slot(const StringTable& t, uint32_t prefix, uint32_t byte) {
    return prefix ^ t.offset[byte];
}
inline uint32_t second_slot(const StringTable& t, uint32_t prefix, uint32_t byte) {
    return t.row[byte] + prefix;
}
// The prefix of the string with this byte at this slot, and the string's other slot.
inline uint32_t slot_prefix(const StringTable& t, uint32_t slot, uint32_t byte) {
    return slot < second_part_start ? slot ^ t.offset[byte] : slot - t.row[byte];
}
inline uint32_t other_slot(const StringTable& t, uint32_t slot, uint32_t byte) {
    return slot < second_part_start ? t.row[byte] + (slot ^ t.offset[byte])
                                    : (slot - t.row[byte]) ^ t.offset[byte];
}

using StringSlots = SlotPair;

// Adds the string of a lookup that missed; the same as add_string, but an empty slot among the
// two already loaded takes it at once.
inline void add_looked_up(StringTable& t, const StringSlots& s, uint32_t prefix, uint32_t byte,
                          uint32_t code, uint32_t* placed, int first_code, int count) {
    t.written = true;
    if (!t.probing && place_in_free_slot(t.flat, s, slot_entry(code, byte))) return;
    add_string(t, prefix, byte, code, placed, first_code, count, -1);
}

// Places a string (not key 0) in the cuckoo form when a free slot or one move does it, the same
// way add_string would, and says so; otherwise leaves the table as it was. No call, for the
// filling loop's rare path, where this is the common case.
inline bool place_in_one_move(StringTable& t, uint32_t prefix, uint32_t byte, uint32_t code) {
    t.written = true;
    const uint32_t s0 = first_slot(t, prefix, byte);
    const uint32_t a = t.flat[s0];
    if (a == 0) {
        t.flat[s0] = slot_entry(code, byte);
        return true;
    }
    const uint32_t s1 = second_slot(t, prefix, byte);
    if (t.flat[s1] == 0) {
        t.flat[s1] = slot_entry(code, byte);
        return true;
    }
    // The first part's occupant to its other slot, as the walk begins.
    const uint32_t to = other_slot(t, s0, entry_byte(a));
    if (t.flat[to] != 0) return false;
    t.flat[to] = a;
    t.flat[s0] = slot_entry(code, byte);
    return true;
}

inline int probe_find(const StringTable& t, uint32_t prefix, uint32_t byte) {
    const uint32_t want = listed_string(prefix, byte, 0);
    for (uint32_t h = probe_home(prefix, byte);; h = (h + 1) & (probe_slots - 1)) {
        const uint32_t e = t.probe[h];
        if (e == 0) return -1;
        if (listed_key(e) == want) return static_cast<int>(listed_code(e));
    }
}

// The code of the string prefix + byte, or -1 when the table does not hold it.
inline int find_string(const StringTable& t, uint32_t prefix, uint32_t byte) {
    if (t.probing) return probe_find(t, prefix, byte);
    return slots_code(string_slots(t, prefix, byte), byte);
}
