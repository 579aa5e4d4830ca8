// Placing strings in the wide two-choice table: cuckoo moves, a fresh draw of the byte offsets when
// a chain of moves runs too long, and the linear-probing form as the last resort.
#include "lzw/wide_table.h"

#include "lzw/offset_mix.h"

#include <cstring>

// Global (with internal linkage), for the rebuild of lzw/two_choice.h.
static void draw_offsets(WideTable& t, int seed) {
    t.seed = seed;
    const uint32_t salt = 0x2C1B3C6Du * static_cast<uint32_t>(seed + 1);
    for (uint32_t c = 0; c < 256; ++c) {
        t.offset[0][c] = offset_mix(c * 0x9E3779B9u + salt) & (wide_first_slots - 1);
        t.offset[1][c] = offset_mix(c * 0x85EBCA77u + salt + 1) & (wide_second_slots - 1);
    }
}

namespace {

void probe_place(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code) {
    uint32_t h = wide_probe_home(prefix, byte);
    while (t.probe[h] != 0) h = h + 1 == wide_probe_slots ? 0 : h + 1;
    t.probe[h] = wide_probe_entry(prefix, byte, code);
}

bool place_all(WideTable& t, const uint32_t* placed, uint32_t first_code, uint32_t count) {
    uint32_t left, left_prefix;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = placed[i];
        if (!place_two_choice(t, wide_listed_prefix(e), wide_listed_byte(e), first_code + i, left,
                              left_prefix))
            return false;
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
        if (k < count) placed[k] = wide_listed_string(prefix, byte);
    };
    list_table(t, wide_spare_slot, put);
}

void add_wide_string(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                     uint32_t first_code) {
    if (t.probing) {
        probe_place(t, prefix, byte, code);
        return;
    }
    uint32_t left, left_prefix;
    if (place_two_choice(t, prefix, byte, code, left, left_prefix)) return;
    // Every string but `left` is in the table: list them all for the rebuild.
    const uint32_t count = code + 1 - first_code;
    list_wide_strings(t, placed, first_code, code + 1);
    placed[entry_code(left) - first_code] = wide_listed_string(left_prefix, entry_byte(left));
    if (redraw_until_placed(t, [&] { return place_all(t, placed, first_code, count); })) return;
    std::memset(t.probe, 0, sizeof t.probe);
    t.probing = true;
    for (uint32_t i = 0; i < count; ++i)
        probe_place(t, wide_listed_prefix(placed[i]), wide_listed_byte(placed[i]), first_code + i);
}
