// The dictionary's strings for lookups, in both phases of the encoder. The string (prefix, byte)
// lives in one of two parts: the first, of 4096 slots, at prefix XOR an offset of the byte; the
// second, of 8192, at a start of the byte's plus the prefix. Either way byte and slot together
// give the prefix back, so an entry holds only the byte and the code, and a lookup is two loads
// that do not wait on each other, with no probe loop and no branch. The second part's slot is
// the prefix itself from a row of the byte's, so its load waits on nothing else once the prefix is
// known. A new string that finds both its slots taken moves one occupant to its other slot
// (cuckoo placement). With 3840 strings at most in 12288 slots that settles quickly; when it does
// not, the byte offsets are drawn again and the table is rebuilt from a list of its strings; if no
// draw fits, the same storage becomes a plain linear-probing table (slower, never seen on real
// inputs, but exact all the same).
//
// The first part is always tried first and a string goes to the second only while its first slot
// is taken (a move out of the first part always puts another string there), and slots never
// empty until the table is cleared. So an entry code << 8 | byte whose byte matches in the first
// part is the string itself, and an empty slot, which reads as byte 0 with code 0, gives a code
// below 256, the same answer as a miss: a lookup is two byte compares, with no tag to build and no
// test for emptiness.
//
// Byte 0 after prefix 0 (key 0) is kept out of the table while it can still be forgotten (see
// encoder.cpp): it is added once it cannot, at the latest when the dictionary is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // Cuckoo form: entries code << 8 | byte, 0 when empty.
    // Probing form (probing set): probe_slots entries byte << 24 | prefix << 12 | code, 0 empty.
    union {
        uint32_t flat[spare_slot + 1];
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
// Lists the table's strings by code: placed[code - first_code] = byte << 24 | prefix << 12 | code
// for the codes [first_code, first_code + count). A code the table does not hold (key 0's) gets
// 0, which rebuilds skip like key 0.
void list_strings(const StringTable& t, uint32_t* placed, int first_code, int count);

uint32_t probe_home(uint32_t prefix, uint32_t byte);

// The two slots of a string in the cuckoo form and what they hold, for a lookup that may be
// followed by placing the same string.
struct StringSlots {
    uint32_t first;   // index in flat of the first slot
    uint32_t second;  // index in flat of the second
    uint32_t a;       // flat[first]
    uint32_t b;       // flat[second]
};

inline StringSlots string_slots(const StringTable& t, uint32_t prefix, uint32_t byte) {
    StringSlots s;
    s.first = prefix ^ t.offset[byte];
    s.second = t.row[byte] + prefix;
    s.a = t.flat[s.first];
    s.b = t.flat[s.second];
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
    t.written = true;
    if (!t.probing) {
        uint32_t entry = code << 8 | byte;
        if (s.a == 0) {
            t.flat[s.first] = entry;
            return;
        }
        if (s.b == 0) {
            t.flat[s.second] = entry;
            return;
        }
    }
    add_string(t, prefix, byte, code, placed, first_code, count, -1);
}

// Places a string (not key 0) in the cuckoo form when a free slot or one move does it, the same
// way add_string would, and says so; otherwise leaves the table as it was. No call, for the
// filling loop's rare path, where this is the common case.
inline bool place_in_one_move(StringTable& t, uint32_t prefix, uint32_t byte, uint32_t code) {
    t.written = true;
    const uint32_t s0 = prefix ^ t.offset[byte];
    const uint32_t a = t.flat[s0];
    if (a == 0) {
        t.flat[s0] = code << 8 | byte;
        return true;
    }
    const uint32_t s1 = t.row[byte] + prefix;
    if (t.flat[s1] == 0) {
        t.flat[s1] = code << 8 | byte;
        return true;
    }
    // The first part's occupant to its other slot, as the moves begin.
    const uint32_t to = t.row[a & 0xFF] + (s0 ^ t.offset[a & 0xFF]);
    if (t.flat[to] != 0) return false;
    t.flat[to] = a;
    t.flat[s0] = code << 8 | byte;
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

// One slot's lookup, for the loops: the entry at byte at + 4 * index from base (a base chosen so
// that it lies in the table's flat). Returns the code it holds (its bytes 1 and 2, which is 0 for
// an empty slot) and sets match to that code when its byte is c: the compare reads the entry from
// memory, so the entry needs no register and no shift. t is the table the entry lies in.
template <size_t at>
inline uint64_t look_in(const StringTable& t, const void* base, uint64_t index, uint64_t c,
                        uint64_t& match) {
    uint64_t code;
#if defined(__x86_64__)
    asm("movzwl %c[at]+1(%[base],%[index],4), %k[code]\n\t"
        "cmpb %b[c], %c[at](%[base],%[index],4)\n\t"
        "cmove %[code], %[match]"
        : [code] "=&r"(code), [match] "+r"(match)
        : [base] "r"(base), [index] "r"(index), [c] "q"(c), [at] "i"(at), "m"(t.flat)
        : "cc");
#else
    uint32_t e;
    std::memcpy(&e, static_cast<const uint8_t*>(base) + at + 4 * index, sizeof e);
    code = e >> 8;
    if ((e & 0xFF) == (c & 0xFF)) match = code;
    (void)t;
#endif
    return code;
}

// The lookup's first slot alone, where its code is not wanted otherwise: match (the slot's index
// from base) becomes the code when the slot's byte is c, else c (a miss). The code is loaded
// straight into match, once the compare has read the slot.
template <size_t at>
inline void look_first(const StringTable& t, const void* base, uint64_t c, uint64_t& match) {
#if defined(__x86_64__)
    asm("cmpb %b[c], %c[at](%[base],%[match],4)\n\t"
        "movzwl %c[at]+1(%[base],%[match],4), %k[match]\n\t"
        "cmovne %[c], %[match]"
        : [match] "+r"(match)
        : [base] "r"(base), [c] "q"(c), [at] "i"(at), "m"(t.flat)
        : "cc");
#else
    const uint64_t index = match;
    match = c;
    look_in<at>(t, base, index, c, match);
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
