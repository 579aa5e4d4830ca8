// The dictionary's strings for 13- to 16-bit streams. The same two-choice design as the 12-bit
// string table (lzw/string_table.h): the string (prefix, byte) lies in one of two halves, at prefix
// XOR an offset of the byte, so slot and byte give the prefix back and an entry holds only the code
// and the byte (code << 8 | byte). Each half has twice as many slots as there are prefix codes:
// a full 16-bit dictionary then loads the table to a quarter, where cuckoo placement settles at
// once (at half load, as the 12-bit table runs, it would stall near its limit).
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

constexpr int wide_slot_bits = 17;
constexpr uint32_t wide_half_slots = 1u << wide_slot_bits;
constexpr uint32_t wide_slot_mask = wide_half_slots - 1;
// Entries of the probing form: 64 bits each, in the same storage.
constexpr uint32_t wide_probe_slots = wide_half_slots;
// The largest dictionary: 16-bit codes.
constexpr int wide_dictionary_size = 1 << 16;

struct WideTable {
    union {
        uint32_t half[2][wide_half_slots];
        // Both halves as one array, and past them a word that takes the stores meant for nowhere.
        uint32_t flat[2 * wide_half_slots + 1];
        // Probing form: (prefix << 8 | byte) + 1 in the bits from 16 up, the code below; 0 empty.
        uint64_t probe[wide_probe_slots];
    };
    uint32_t offset[2][256];
    int seed;
    bool probing;
};

// Empties the table, back to its two-choice form with the first offsets.
void clear_wide_table(WideTable& t);
// Adds a string the table does not hold. The dictionary holds the codes [first_code, code]; should
// the table need a rebuild, they are listed into `placed` (wide_dictionary_size words) first.
void add_wide_string(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                     uint32_t first_code);
// Lists the strings by code: placed[code - first_code] = byte << 24 | prefix for codes from
// first_code up to (not including) end_code.
void list_wide_strings(const WideTable& t, uint32_t* placed, uint32_t first_code, uint32_t end_code);

uint32_t wide_probe_home(uint32_t prefix, uint32_t byte);

inline int wide_probe_find(const WideTable& t, uint32_t prefix, uint32_t byte) {
    const uint64_t want = uint64_t{(prefix << 8 | byte) + 1} << 16;
    for (uint32_t h = wide_probe_home(prefix, byte);; h = (h + 1) & (wide_probe_slots - 1)) {
        const uint64_t e = t.probe[h];
        if (e == 0) return -1;
        if ((e & ~uint64_t{0xFFFF}) == want) return static_cast<int>(e & 0xFFFF);
    }
}

// The two slots of a string in the two-choice form and what they hold, for a lookup that may be
// followed by placing the same string.
struct WideSlots {
    uint32_t first;   // slot in half[0]
    uint32_t second;  // slot in half[1]
    uint32_t a;       // half[0][first]
    uint32_t b;       // half[1][second]
};

inline WideSlots wide_slots(const WideTable& t, uint32_t prefix, uint32_t byte) {
    WideSlots s;
    s.first = prefix ^ t.offset[0][byte];
    s.second = prefix ^ t.offset[1][byte];
    s.a = t.half[0][s.first];
    s.b = t.half[1][s.second];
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
