// The codec's one static table area. The encoder's hash tables and the decoder's string tables
// never live at the same time, so they share storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/string_table.h"
#include "lzw/parse_chains.h"

constexpr int slot_count = 5003;  // prime, so the probe visits every slot
constexpr int byte_shift = 4;     // 8 minus the doublings of slot_count needed to reach 65536
constexpr int dictionary_size = 4096;
constexpr int expand_stack_size = slot_count * 4 - dictionary_size;

struct EncoderTables {
    // Which slots of the fixed 5003-slot table hold a positive key (byte * 2^maxbits + prefix code),
    // brought up to date only when it matters (see encoder.cpp).
    uint64_t slot_taken[(slot_count + 63) / 64];
    // Room to list the strings placed since the last wipe by code, as byte << 24 | prefix << 12 |
    // code: made from the string table only when needed (list_strings), never kept up to date.
    uint32_t placed[dictionary_size];
    // The same strings for lookups (key 0 only once the dictionary is full).
    StringTable strings;
    // The frozen phase's parse records.
    RoundRecords records;
};

// The decoder's tables share the storage with the encoder's. string_length and string_at let the
// decoder copy a string from where it last wrote
// it instead of walking its prefix chain.
struct DecoderTables {
    uint8_t suffix_table[dictionary_size];
    uint8_t expand_stack[expand_stack_size];
    uint16_t prefix_table[slot_count];
    // Length of the code's string when its chain is known to be sound (every link defined in this
    // block, each below the one before); 0 when it must be walked with every check.
    uint16_t string_length[dictionary_size];
    // Where the string was last written: in the output buffer, or for a byte value in a fixed
    // table of all 256; null once it has scrolled out of the buffer.
    const uint8_t* string_at[dictionary_size];
};

union CodecTables {
    EncoderTables encoder;
    DecoderTables decoder;
};

static_assert(sizeof(CodecTables) < 96 * 1024, "the codec's static tables stay small");

extern CodecTables codec_tables;
