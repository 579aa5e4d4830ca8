// The dictionary's strings for 13- to 16-bit streams. The same two-choice design as the 12-bit
// string table (lzw/string_table.h): the string (prefix, byte) lies in one of two halves, at prefix
// XOR an offset of the byte, so slot and byte give the prefix back and an entry holds only the code
// and the byte (code << 8 | byte). The first half has a slot per prefix code, the second twice
// as many: a full 16-bit dictionary loads the table to a third, where cuckoo placement settles at
// once (at half load, as the 12-bit table runs, it would stall near its limit). The table, which
// every byte of the filling phase reads twice at random, is kept no larger than that: on the
// machines measured a chain of random loads took about 6 ns a load within 256 KiB, 15 ns within
// 768 KiB (this table) and 17 ns within 1 MiB.
//
// The first half is always tried first and a string goes to the second only while its first slot
// is taken; slots never empty until the table is cleared. So a first-half entry whose byte matches
// is the string itself, and an empty slot, which reads as byte 0 with code 0, gives a code below
// 256: the same answer as a miss, with no test for emptiness.
//
// Should no draw of offsets place every string, the same storage becomes a linear-probing table:
// slower, never met on real inputs, exact all the same.
#pragma once

#include <cstdint>

#include "lzw/string_table.h"  // select_byte_equal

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
    union {
        uint32_t flat[wide_spare_slot + 1];
        // Probing form: (prefix << 8 | byte) + 1 in the bits from 16 up, the code below; 0 empty.
        uint64_t probe[wide_probe_slots];
    };
    // Per byte, the offset of its slots in each half (below wide_first_slots and
    // wide_second_slots).
    uint32_t offset[2][256];
    int seed;
    bool probing;
};

inline uint32_t& wide_slot(WideTable& t, int half, uint32_t slot) {
    return t.flat[half == 0 ? slot : wide_second_base + slot];
}
inline uint32_t wide_entry(const WideTable& t, int half, uint32_t slot) {
    return t.flat[half == 0 ? slot : wide_second_base + slot];
}

// Empties the table, back to its two-choice form with the first offsets.
void clear_wide_table(WideTable& t);
// Adds a string the table does not hold. The dictionary holds the codes [first_code, code]; should
// the table need a rebuild, they are listed into `placed` (wide_dictionary_size words) first.
void add_wide_string(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                     uint32_t first_code);
// Lists the strings by code: placed[code - first_code] = byte << 24 | prefix for codes from
// first_code up to (not including) end_code.
void list_wide_strings(const WideTable& t, uint32_t* placed, uint32_t first_code,
                       uint32_t end_code);

uint32_t wide_probe_home(uint32_t prefix, uint32_t byte);

inline int wide_probe_find(const WideTable& t, uint32_t prefix, uint32_t byte) {
    const uint64_t want = uint64_t{(prefix << 8 | byte) + 1} << 16;
    for (uint32_t h = wide_probe_home(prefix, byte);; h = h + 1 == wide_probe_slots ? 0 : h + 1) {
        const uint64_t e = t.probe[h];
        if (e == 0) return -1;
        if ((e & ~uint64_t{0xFFFF}) == want) return static_cast<int>(e & 0xFFFF);
    }
}

// The two slots of a string in the two-choice form and what they hold, for a lookup that may be
// followed by placing the same string.
struct WideSlots {
    uint32_t first;   // slot in the first half
    uint32_t second;  // slot in the second half
    uint32_t a;       // the first half's entry at `first`
    uint32_t b;       // the second half's entry at `second`
};

inline WideSlots wide_slots(const WideTable& t, uint32_t prefix, uint32_t byte) {
    WideSlots s;
    s.first = prefix ^ t.offset[0][byte];
    s.second = prefix ^ t.offset[1][byte];
    s.a = t.flat[s.first];
    s.b = t.flat[wide_second_base + s.second];
    return s;
}

// The code of the looked-up string, or -1.
inline int wide_slots_code(const WideSlots& s, uint32_t byte) {
    uint32_t e = (s.a & 0xFF) == byte ? s.a : s.b;
    return (e & 0xFF) == byte && e >= 0x10000 ? static_cast<int>(e >> 8) : -1;
}

// The code of the string prefix + byte, or -1 when the table does not hold it.
inline int find_wide_string(const WideTable& t, uint32_t prefix, uint32_t byte) {
    if (t.probing) return wide_probe_find(t, prefix, byte);
    return wide_slots_code(wide_slots(t, prefix, byte), byte);
}
