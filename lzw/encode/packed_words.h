// The encoder's packed words: each layout drawn once, with the calls that make and read it. Bit 0
// is the least significant; a field's bits are inclusive.
#pragma once

#include <cstdint>

// Slot entry of the 12-bit two-choice table (lzw/encode/two_choice.h), 32 bits:
//
//    31      24 23                  8 7        0
//   +----------+---------------------+----------+
//   |    0     |        code         |   byte   |
//   +----------+---------------------+----------+
//
// An empty slot is 0. A string's slot and byte give its prefix back, so the prefix is not stored.
// Codes are 12 bits (the wide table's entries are below). The loops' assembly
// reads the two fields in place (the byte at the entry's address, the code as the 16 bits after
// it: lzw/encode/selects.h look_in).
inline uint32_t slot_entry(uint32_t code, uint32_t byte) {
    return code << 8 | byte;
}
inline uint32_t entry_byte(uint32_t entry) {
    return entry & 0xFF;
}
inline uint32_t entry_code(uint32_t entry) {
    return entry >> 8;
}
// The entry holds the string with this byte: its byte matches and it is not empty (every string
// has a code of 257 or more; an empty slot reads as byte 0, code 0).
inline bool entry_holds(uint32_t entry, uint32_t byte) {
    return entry_byte(entry) == byte && entry > 0xFF;
}

// Slot entry of the wide table's three ways (lzw/encode/wide_table.h), 32 bits:
//
//    31                16 15       8 7        0
//   +--------------------+----------+----------+
//   |        code        |   high   |   byte   |
//   +--------------------+----------+----------+
//
// high holds, in place, the bits of the string's prefix above those its slot gives back (bits 15
// and up of the prefix at 16 bits, 12 and up at 13; the bits below are 0). Bits 0-15 are the
// string's key. An empty slot is 0, whose key is that of byte 0 after a prefix the slot gives back
// whole, and whose code 0 is that byte: a match with an empty slot reads as the miss it is.
inline uint32_t wide_key(uint32_t prefix, uint32_t byte, uint32_t low_mask) {
    return (prefix & ~low_mask) | byte;
}
inline uint32_t wide_slot_entry(uint32_t code, uint32_t key) {
    return code << 16 | key;
}
inline uint32_t wide_entry_key(uint32_t entry) {
    return entry & 0xFFFF;
}
inline uint32_t wide_entry_code(uint32_t entry) {
    return entry >> 16;
}
// The prefix of the entry's string, from the low bits its slot gives back.
inline uint32_t wide_entry_prefix(uint32_t entry, uint32_t slot_low) {
    return (entry & 0xFF00) | slot_low;
}

// Listed string of the 12-bit dictionary (the rebuild's listing, and the entries of the string
// table's linear-probing form), 32 bits:
//
//    31      24 23         12 11          0
//   +----------+-------------+-------------+
//   |   byte   |   prefix    |    code     |
//   +----------+-------------+-------------+
//
// 0 is an empty place; key 0 (byte 0 after prefix 0) has bits 12-31 zero too, and listings mark
// it that way: listed_is_string is false for both.
inline uint32_t listed_string(uint32_t prefix, uint32_t byte, uint32_t code) {
    return byte << 24 | prefix << 12 | code;
}
inline uint32_t listed_byte(uint32_t listed) {
    return listed >> 24;
}
inline uint32_t listed_prefix(uint32_t listed) {
    return (listed >> 12) & 0xFFF;
}
inline uint32_t listed_code(uint32_t listed) {
    return listed & 0xFFF;
}
// Bits 12-31: the key (byte and prefix) alone.
inline uint32_t listed_key(uint32_t listed) {
    return listed & ~0xFFFu;
}
inline bool listed_is_string(uint32_t listed) {
    return (listed >> 12) != 0;
}
// The same fields, as the string table's probing form reads its entries (lzw/encode/two_choice.h).
inline uint32_t probe_prefix(uint32_t entry) {
    return listed_prefix(entry);
}
inline uint32_t probe_byte(uint32_t entry) {
    return listed_byte(entry);
}
inline uint32_t probe_code(uint32_t entry) {
    return listed_code(entry);
}

// Listed string of the wide dictionary (the rebuild's listing, by code: the code is the place in
// the list), 32 bits:
//
//    31      24 23      16 15                0
//   +----------+----------+------------------+
//   |   byte   |    0     |      prefix      |
//   +----------+----------+------------------+
inline uint32_t wide_listed_string(uint32_t prefix, uint32_t byte) {
    return byte << 24 | prefix;
}
inline uint32_t wide_listed_byte(uint32_t listed) {
    return listed >> 24;
}
inline uint32_t wide_listed_prefix(uint32_t listed) {
    return listed & 0xFFFF;
}

// Entry of the wide table's linear-probing form, 64 bits (0 is empty, hence the key's + 1):
//
//    63    40 39                          16 15                0
//   +--------+------------------------------+------------------+
//   |   0    |   (prefix << 8 | byte) + 1   |       code       |
//   +--------+------------------------------+------------------+
inline uint64_t wide_probe_entry(uint32_t prefix, uint32_t byte, uint32_t code) {
    return uint64_t{(prefix << 8 | byte) + 1} << 16 | code;
}
// Bits 16 and up: the key alone, to compare with wide_probe_entry(prefix, byte, 0).
inline uint64_t wide_probe_key(uint64_t entry) {
    return entry & ~uint64_t{0xFFFF};
}
inline uint32_t probe_code(uint64_t entry) {
    return static_cast<uint32_t>(entry & 0xFFFF);
}
inline uint32_t probe_prefix(uint64_t entry) {
    return (static_cast<uint32_t>(entry >> 16) - 1) >> 8;
}
inline uint32_t probe_byte(uint64_t entry) {
    return (static_cast<uint32_t>(entry >> 16) - 1) & 0xFF;
}

// Parsed code of the frozen phase (and of the run path's parse), 32 bits:
//
//    31                     16 15                0
//   +-------------------------+------------------+
//   |  end: the round's byte  |       code       |
//   |  that ended the code    |                  |
//   +-------------------------+------------------+
//
// `end` is the position in the round of the code's first byte after it (the next code's first).
// The chains make it as (end << 16) + code in 64-bit registers.
inline uint32_t parsed_record(uint32_t end, uint32_t code) {
    return end << 16 | code;
}
inline uint32_t parsed_code(uint32_t record) {
    return record & 0xFFFF;
}
inline int parsed_end(uint32_t record) {
    return static_cast<int>(record >> 16);
}
