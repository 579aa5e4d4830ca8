// The dictionary's strings for 13- to 16-bit streams: a cuckoo table of three ways (the scheme of
// lzw/two_choice.h with a third choice). The string (prefix, byte) lies in one of three slots, one
// per way, at the prefix's low bits XOR an offset of the byte in that way; the entry keeps the
// byte and the prefix's bits above the way's, so that slot and entry give the prefix back. A way
// has half as many slots as the stream's widest code has values (2^15 at 16 bits, 2^12 at 13), so
// a full dictionary loads the table to two thirds, where three-choice placement still settles at
// once (two choices stall from half load on). The table, which every byte of the filling phase
// reads at random, is kept as small as that: on the machines measured a chain of random loads took
// about 6 ns a load within 256 KiB, 15 ns within 768 KiB and 17 ns within 1 MiB, and the sparser
// the strings lie the fewer of them share a cache line. At 16 bits it is 384 KiB, at 13 48 KiB.
#pragma once

#include <cstdint>

#include "lzw/encode/packed_words.h"
#include "lzw/encode/two_choice.h"

constexpr int wide_ways = 3;
// A way's slots at 16 bits, the most.
constexpr uint32_t wide_way_slots = 1u << 15;
// The ways lie in one array, one after the other, and past the widest a word that takes the
// stores meant for nowhere.
constexpr uint32_t wide_spare_slot = wide_ways * wide_way_slots;
// Entries of the probing form: 64 bits each, in the same storage (larger than the ways': only a
// table turned to that form touches the pages past them).
constexpr uint32_t wide_probe_slots = 1u << 17;
// The largest dictionary: 16-bit codes.
constexpr int wide_dictionary_size = 1 << 16;

struct WideFrozenTable;

struct WideTable {
    static constexpr TwoChoiceLimits limits = {512, 15};
    union {
        // Three-way form: wide slot entries (lzw/packed_words.h).
        uint32_t flat[wide_spare_slot + 1];
        // Probing form: wide probe entries (lzw/packed_words.h).
        uint64_t probe[wide_probe_slots];
    };
    // Per way and byte, the index in flat of the way's slot 0 XOR the byte's offset there: a
    // string's slot in way w is offset[w][byte] ^ (prefix & low_mask).
    uint32_t offset[wide_ways][256];
    uint32_t low_mask;  // a way's slots, less one
    int way_shift;      // log2 of a way's slots
    int seed;
    bool probing;
    // The full dictionary's copy for the frozen chains (lzw/wide_frozen.h), or null.
    const WideFrozenTable* frozen;
};

inline uint32_t wide_slot(const WideTable& t, int way, uint32_t prefix, uint32_t byte) {
    return t.offset[way][byte] ^ (prefix & t.low_mask);
}
inline uint32_t wide_key(const WideTable& t, uint32_t prefix, uint32_t byte) {
    return wide_key(prefix, byte, t.low_mask);
}

// Empties the table, back to its three-way form with the first offsets, sized for codes below
// code_ceiling (2^13 to 2^16).
void clear_wide_table(WideTable& t, int code_ceiling);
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

// A string's three slots and what they hold, for a lookup that may be followed by placing the
// same string.
struct WideSlots {
    uint32_t slot[wide_ways];
    uint32_t entry[wide_ways];
    uint32_t key;
};

inline WideSlots string_slots(const WideTable& t, uint32_t prefix, uint32_t byte) {
    WideSlots s;
    s.key = wide_key(t, prefix, byte);
    for (int w = 0; w < wide_ways; ++w) {
        s.slot[w] = wide_slot(t, w, prefix, byte);
        s.entry[w] = t.flat[s.slot[w]];
    }
    return s;
}

// The code of the looked-up string, or -1. The ways are filled in order (a string lies in a later
// way only while its earlier slots are taken), so the first entry whose key matches decides.
inline int slots_code(const WideSlots& s, uint32_t) {
    for (int w = 0; w < wide_ways; ++w)
        if (wide_entry_key(s.entry[w]) == s.key)
            return s.entry[w] == 0 ? -1 : static_cast<int>(wide_entry_code(s.entry[w]));
    return -1;
}

// Adds the string of a lookup that missed; the same as add_wide_string, but an empty slot among
// the three already loaded takes it at once (the first one first).
inline void add_looked_up(WideTable& t, const WideSlots& s, uint32_t prefix, uint32_t byte,
                          uint32_t code, uint32_t* placed, uint32_t first_code) {
    if (!t.probing) {
        for (int w = 0; w < wide_ways; ++w)
            if (s.entry[w] == 0) {
                t.flat[s.slot[w]] = wide_slot_entry(code, s.key);
                return;
            }
    }
    add_wide_string(t, prefix, byte, code, placed, first_code);
}

// The code of the string prefix + byte, or -1 when the table does not hold it.
inline int find_string(const WideTable& t, uint32_t prefix, uint32_t byte) {
    if (t.probing) return probe_find(t, prefix, byte);
    return slots_code(string_slots(t, prefix, byte), byte);
}
