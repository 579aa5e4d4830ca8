// The dictionary's strings for lookups, in both phases of the encoder. The string (prefix, byte)
// lives in one of two halves of 4096 slots, at prefix XOR an offset of the byte: byte and slot
// together give the prefix back, so an entry holds only the byte and the code, and a lookup is two
// loads that do not wait on each other, with no probe loop and no branch. A new string that finds
// both its slots taken moves one occupant to its other slot (cuckoo placement). At under half
// load that settles quickly; when it does not, the byte offsets are drawn again and the table is
// rebuilt from a list of its strings; if no draw fits, the same storage becomes a plain
// linear-probing table (slower, never seen on real inputs, but exact all the same).
//
// The first half is always tried first and a string goes to the second only while its first slot
// is taken (a move out of the first half always puts another string there), and slots never
// empty until the table is cleared. So an entry code << 8 | byte whose byte matches in the first
// half is the string itself, and an empty slot, which reads as byte 0 with code 0, gives a code
// below 256, the same answer as a miss: a lookup is two byte compares, with no tag to build and no
// test for emptiness.
//
// Byte 0 after prefix 0 (key 0) is kept out of the table while it can still be forgotten (see
// encoder.cpp): it is added once it cannot, at the latest when the dictionary is full.
#pragma once

#include <cstdint>

constexpr int string_half_slots = 4096;
constexpr int probe_slots = 2 * string_half_slots;

struct StringTable {
    // Cuckoo form: entries code << 8 | byte, 0 when empty.
    // Probing form (probing set): probe_slots entries byte << 24 | prefix << 12 | code, 0 empty.
    union {
        uint32_t half[2][string_half_slots];
        uint32_t probe[probe_slots];
        // Both halves as one array, and past them a word that takes the stores meant for nowhere.
        uint32_t flat[2 * string_half_slots + 1];
    };
    uint16_t offset[2][256];
    int seed;      // the offsets' draw
    int32_t key0;  // key 0's code while the table holds it, else -1: rebuilds keep it
    bool probing;
};

// Empties the table, back to its cuckoo form with the first offsets.
void clear_string_table(StringTable& t);
// Adds the string, which must not be in the table yet (key 0 too: the table then holds it). The
// dictionary holds the codes [first_code, first_code + count), this one included; should the table
// need a rebuild, they are listed into `placed` first (list_strings). key0_code >= 0 adds key 0
// itself to a rebuild, as a key 0 the table holds always is.
void add_string(StringTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                int first_code, int count, int32_t key0_code);
// Lists the table's strings by code: placed[code - first_code] = byte << 24 | prefix << 12 | code
// for the codes [first_code, first_code + count). A code the table does not hold (key 0's) gets
// 0, which rebuilds skip like key 0.
void list_strings(const StringTable& t, uint32_t* placed, int first_code, int count);

uint32_t probe_home(uint32_t prefix, uint32_t byte);

// The two slots of a string in the cuckoo form and what they hold, for a lookup that may be
// followed by placing the same string.
struct StringSlots {
    uint32_t first;   // slot in half[0]
    uint32_t second;  // slot in half[1]
    uint32_t a;       // half[0][first]
    uint32_t b;       // half[1][second]
};

inline StringSlots string_slots(const StringTable& t, uint32_t prefix, uint32_t byte) {
    StringSlots s;
    s.first = prefix ^ t.offset[0][byte];
    s.second = prefix ^ t.offset[1][byte];
    s.a = t.half[0][s.first];
    s.b = t.half[1][s.second];
    return s;
}

// The code of the looked-up string, or -1.
inline int slots_code(const StringSlots& s, uint32_t byte) {
    uint32_t e = (s.a & 0xFF) == byte ? s.a : s.b;
    return (e & 0xFF) == byte && e > 0xFF ? static_cast<int>(e >> 8) : -1;
}

// Adds the string of a lookup that missed; the same as add_string, but an empty slot among the
// two already loaded takes it at once.
inline void add_looked_up(StringTable& t, const StringSlots& s, uint32_t prefix, uint32_t byte,
                          uint32_t code, uint32_t* placed, int first_code, int count) {
    if (!t.probing) {
        uint32_t entry = code << 8 | byte;
        if (s.a == 0) {
            t.half[0][s.first] = entry;
            return;
        }
        if (s.b == 0) {
            t.half[1][s.second] = entry;
            return;
        }
    }
    add_string(t, prefix, byte, code, placed, first_code, count, -1);
}

// Places a string (not key 0) in the cuckoo form when a free slot or one move does it, the same
// way add_string would, and says so; otherwise leaves the table as it was. No call, for the
// filling loop's rare path, where this is the common case.
inline bool place_in_one_move(StringTable& t, uint32_t prefix, uint32_t byte, uint32_t code) {
    const uint32_t s0 = prefix ^ t.offset[0][byte];
    const uint32_t a = t.half[0][s0];
    if (a == 0) {
        t.half[0][s0] = code << 8 | byte;
        return true;
    }
    const uint32_t s1 = prefix ^ t.offset[1][byte];
    if (t.half[1][s1] == 0) {
        t.half[1][s1] = code << 8 | byte;
        return true;
    }
    // The first half's occupant to its other slot, as the moves begin.
    const uint32_t to = s0 ^ t.offset[0][a & 0xFF] ^ t.offset[1][a & 0xFF];
    if (t.half[1][to] != 0) return false;
    t.half[1][to] = a;
    t.half[0][s0] = code << 8 | byte;
    return true;
}

inline int probe_find(const StringTable& t, uint32_t prefix, uint32_t byte) {
    uint32_t want = byte << 24 | prefix << 12;
    for (uint32_t h = probe_home(prefix, byte);; h = (h + 1) & (probe_slots - 1)) {
        uint32_t e = t.probe[h];
        if (e == 0) return -1;
        if ((e & ~0xFFFu) == want) return static_cast<int>(e & 0xFFF);
    }
}

// x == y ? a : b as a conditional move. Left to itself the compiler turns such selects in the
// lookup loops into branches, which mispredict on about every other byte of text.
inline uint32_t select_equal(uint32_t x, uint32_t y, uint32_t a, uint32_t b) {
#if defined(__x86_64__)
    asm("cmpl %2, %1\n\tcmove %3, %0" : "+r"(b) : "r"(x), "r"(y), "r"(a) : "cc");
    return b;
#else
    return x == y ? a : b;
#endif
}

// (entry & 0xFF) == (byte & 0xFF) ? a : b as a compare of the low bytes and a conditional move:
// no instruction to cut the byte out of the entry on the lookup's critical path. On 32- or 64-bit
// values alike (the 64-bit loops keep their indexes wide: no zero-extending move before use).
template <typename Word>
inline Word select_byte_equal(Word entry, Word byte, Word a, Word b) {
#if defined(__x86_64__)
    asm("cmpb %b2, %b1\n\tcmove %3, %0" : "+r"(b) : "q"(entry), "q"(byte), "r"(a) : "cc");
    return b;
#else
    return (entry & 0xFF) == (byte & 0xFF) ? a : b;
#endif
}

// The same select for pointers.
template <typename T>
inline T* select_pointer(uint32_t x, uint32_t y, T* a, T* b) {
#if defined(__x86_64__)
    asm("cmpl %2, %1\n\tcmove %3, %0" : "+r"(b) : "r"(x), "r"(y), "r"(a) : "cc");
    return b;
#else
    return x == y ? a : b;
#endif
}

// The code of the string prefix + byte, or -1 when the table does not hold it.
inline int find_string(const StringTable& t, uint32_t prefix, uint32_t byte) {
    if (t.probing) return probe_find(t, prefix, byte);
    return slots_code(string_slots(t, prefix, byte), byte);
}
