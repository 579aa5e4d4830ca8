// The full dictionary rebuilt for lookups that never probe. Once the dictionary is full it cannot
// change until a reset (or the end of the stream), so it is rebuilt once into two halves of 4096
// slots: the string (prefix, byte) lives at slot prefix XOR an offset of the byte in one of them.
// Byte and slot together give the prefix back, so an entry need only hold the byte and the code,
// and a lookup is two loads that do not wait on each other, with no loop and no branch.
#pragma once

#include <cstdint>

constexpr int frozen_bits = 12;
constexpr int frozen_slots = 1 << frozen_bits;

// An entry is code << 9 | 0x100 | byte; 0 marks an empty slot, which no tag matches.
struct FrozenTable {
    uint32_t half[2][frozen_slots];
};

// Per-byte offsets of the two halves and the byte's tag (0x100 | byte), rebuilt with the table.
struct FrozenKeys {
    uint16_t offset[2][256];
};

// Places every string of the list (entries as the lookup table holds them: byte << 24 |
// prefix << 12 | code; those with byte and prefix 0 are skipped) and, when key0_code >= 0, the
// string of byte 0 after prefix 0. False when the strings do not fit (then the caller keeps
// probing the lookup table); the table is then unusable.
bool build_frozen_table(FrozenTable& table, FrozenKeys& keys, const uint32_t* entries, int count,
                        int32_t key0_code);

// The code of the string prefix + byte, or -1 when the dictionary does not hold it.
inline int frozen_find(const FrozenTable& t, const FrozenKeys& k, uint32_t prefix, uint32_t byte) {
    uint32_t tag = 0x100 | byte;
    uint32_t a = t.half[0][prefix ^ k.offset[0][byte]];
    uint32_t b = t.half[1][prefix ^ k.offset[1][byte]];
    uint32_t e = (a & 0x1FF) == tag ? a : b;
    return (e & 0x1FF) == tag ? static_cast<int>(e >> 9) : -1;
}
