// Placing strings in the wide two-choice table: cuckoo moves, a fresh draw of the byte offsets when
// a chain of moves runs too long, and the linear-probing form as the last resort.
#include "lzw/wide_table.h"

#include "lzw/offset_mix.h"

#include <cstring>

namespace {

constexpr int max_moves = 512;
constexpr int max_seeds = 16;

void draw_offsets(WideTable& t, int seed) {
    t.seed = seed;
    const uint32_t salt = 0x2C1B3C6Du * static_cast<uint32_t>(seed + 1);
    for (uint32_t c = 0; c < 256; ++c) {
        t.offset[0][c] = offset_mix(c * 0x9E3779B9u + salt) & (wide_first_slots - 1);
        t.offset[1][c] = offset_mix(c * 0x85EBCA77u + salt + 1) & (wide_second_slots - 1);
    }
}

// False when the moves ran too long: one string is then out of the table, `left` its entry
// and `left_prefix` its prefix.
bool place(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t& left,
           uint32_t& left_prefix) {
    uint32_t entry = code << 8 | byte;
    const uint32_t s0 = prefix ^ t.offset[0][byte];
    const uint32_t s1 = prefix ^ t.offset[1][byte];
    if (wide_slot(t, 0, s0) == 0) {
        wide_slot(t, 0, s0) = entry;
        return true;
    }
    if (wide_slot(t, 1, s1) == 0) {
        wide_slot(t, 1, s1) = entry;
        return true;
    }
    // Into the first half, its occupant on to its second slot, and so on: every slot taken stays
    // taken, which lookups rely on (a string lies in the second half only while its first slot is
    // taken).
    int h = 0;
    uint32_t slot = s0;
    for (int moves = 0; moves < max_moves; ++moves) {
        const uint32_t old = wide_slot(t, h, slot);
        wide_slot(t, h, slot) = entry;
        if (old == 0) return true;
        const uint32_t old_byte = old & 0xFF;
        const uint32_t old_prefix = slot ^ t.offset[h][old_byte];
        entry = old;
        h ^= 1;
        slot = old_prefix ^ t.offset[h][old_byte];
    }
    left = entry;
    left_prefix = slot ^ t.offset[h][entry & 0xFF];
    return false;
}

void probe_place(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code) {
    uint32_t h = wide_probe_home(prefix, byte);
    while (t.probe[h] != 0) h = h + 1 == wide_probe_slots ? 0 : h + 1;
    t.probe[h] = uint64_t{(prefix << 8 | byte) + 1} << 16 | code;
}

bool place_all(WideTable& t, const uint32_t* placed, uint32_t first_code, uint32_t count) {
    uint32_t left, left_prefix;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = placed[i];
        if (!place(t, e & 0xFFFF, e >> 24, first_code + i, left, left_prefix)) return false;
    }
    return true;
}

}  // namespace

uint32_t wide_probe_home(uint32_t prefix, uint32_t byte) {
    return static_cast<uint32_t>(
        (uint64_t{(prefix << 8 | byte) * 0x9E3779B1u} * wide_probe_slots) >> 32);
}

void clear_wide_table(WideTable& t) {
    std::memset(t.flat, 0, sizeof t.flat);
    t.probing = false;
    draw_offsets(t, 0);
}

void list_wide_strings(const WideTable& t, uint32_t* placed, uint32_t first_code,
                       uint32_t end_code) {
    const uint32_t count = end_code - first_code;
    auto put = [&](uint32_t prefix, uint32_t byte, uint32_t code) {
        const uint32_t k = code - first_code;
        if (k < count) placed[k] = byte << 24 | prefix;
    };
    if (t.probing) {
        for (uint64_t e : t.probe) {
            if (e == 0) continue;
            const uint32_t key = static_cast<uint32_t>(e >> 16) - 1;
            put(key >> 8, key & 0xFF, static_cast<uint32_t>(e & 0xFFFF));
        }
        return;
    }
    for (int h = 0; h < 2; ++h) {
        const uint32_t slots = h == 0 ? wide_first_slots : wide_second_slots;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            const uint32_t e = wide_entry(t, h, slot);
            if (e != 0) put(slot ^ t.offset[h][e & 0xFF], e & 0xFF, e >> 8);
        }
    }
}

void add_wide_string(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                     uint32_t first_code) {
    if (t.probing) {
        probe_place(t, prefix, byte, code);
        return;
    }
    uint32_t left, left_prefix;
    if (place(t, prefix, byte, code, left, left_prefix)) return;
    // Every string but `left` is in the table: list them all for the rebuild.
    const uint32_t count = code + 1 - first_code;
    list_wide_strings(t, placed, first_code, code + 1);
    placed[(left >> 8) - first_code] = (left & 0xFF) << 24 | left_prefix;
    const int last_seed = t.seed + max_seeds;
    for (int seed = t.seed + 1; seed < last_seed; ++seed) {
        std::memset(t.flat, 0, sizeof t.flat);
        draw_offsets(t, seed);
        if (place_all(t, placed, first_code, count)) return;
    }
    std::memset(t.probe, 0, sizeof t.probe);
    t.probing = true;
    for (uint32_t i = 0; i < count; ++i)
        probe_place(t, placed[i] & 0xFFFF, placed[i] >> 24, first_code + i);
}
