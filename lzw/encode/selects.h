// The branch-free selects of the encoder's loops, in one place. Left to itself the compiler turns
// the selects of the lookup loops into branches, which mispredict on about every other byte of
// text; each here is a compare and a conditional move (or a flag arithmetic) in inline assembly on
// x86-64, and the plain expression elsewhere. The loops keep their values in 64-bit registers
// (no zero-extending move before an index), so most take 64-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// x == y ? a : b.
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

// One slot's lookup in the wide table (lzw/encode/wide_table.h), for its loops: returns the code
// the entry at flat[index] holds (0 for an empty slot) and sets match to it when the entry's key is
// `key`, the compare reading the entry from memory as look_in below does.
template <typename Table>
inline uint64_t look_key(const Table& t, uint64_t index, uint64_t key, uint64_t& match) {
    uint64_t code;
#if defined(__x86_64__)
    asm("movzwl 2(%[base],%[index],4), %k[code]\n\t"
        "cmpw %w[key], (%[base],%[index],4)\n\t"
        "cmove %[code], %[match]"
        : [code] "=&r"(code), [match] "+r"(match)
        : [base] "r"(t.flat), [index] "r"(index), [key] "r"(key), "m"(t.flat)
        : "cc");
#else
    const uint32_t e = t.flat[index];
    code = e >> 16;
    if ((e & 0xFFFF) == (key & 0xFFFF)) match = code;
#endif
    return code;
}

// One slot's lookup, for the loops: the entry at byte at + 4 * index from base (a base chosen so
// that it lies in the table's flat). Returns the code it holds (its bytes 1 and 2, which is 0 for
// an empty slot) and sets match to that code when its byte is c: the compare reads the entry from
// memory, so the entry needs no register and no shift. t is the table the entry lies in.
template <size_t at, typename Table>
inline uint64_t look_in(const Table& t, const void* base, uint64_t index, uint64_t c,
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
template <size_t at, typename Table>
inline void look_first(const Table& t, const void* base, uint64_t c, uint64_t& match) {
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

// x == y ? a : b for pointers.
template <typename T>
inline T* select_pointer(uint32_t x, uint32_t y, T* a, T* b) {
#if defined(__x86_64__)
    asm("cmpl %2, %1\n\tcmove %3, %0" : "+r"(b) : "r"(x), "r"(y), "r"(a) : "cc");
    return b;
#else
    return x == y ? a : b;
#endif
}

// x != 0 ? a : b.
inline uint64_t pick_nonzero(uint64_t x, uint64_t a, uint64_t b) {
#if defined(__x86_64__)
    asm("testq %1, %1\n\tcmovne %2, %0" : "+r"(b) : "r"(x), "r"(a) : "cc");
    return b;
#else
    return x != 0 ? a : b;
#endif
}

// at += code < 256 (a miss), as a compare and an add with carry.
inline void count_miss(uint64_t code, uint64_t& at) {
#if defined(__x86_64__)
    asm("cmpq $256, %1\n\tadcq $0, %0" : "+r"(at) : "r"(code) : "cc");
#else
    at += code < 256;
#endif
}

// miss = all ones when code is below 256 (a miss), else 0; on a hit slot becomes spare (a word in
// memory, so that no register holds it).
inline void miss_and_slot(uint64_t code, uint64_t& miss, uint64_t& slot, const uint64_t& spare) {
#if defined(__x86_64__)
    asm("cmpq $256, %2\n\tsbbq %0, %0\n\tcmovaeq %3, %1"
        : "=&r"(miss), "+r"(slot)
        : "r"(code), "m"(spare)
        : "cc");
#else
    miss = code < 256 ? ~uint64_t{0} : 0;
    if (code >= 256) slot = spare;
#endif
}
