// Placing strings in the wide three-way table: cuckoo moves, a fresh draw of the byte offsets when
// a chain of moves runs too long, and the linear-probing form as the last resort.
#include "lzw/encode/wide_table.h"

#include "lzw/encode/offset_mix.h"

#include <cstring>

// Global (with internal linkage), for the rebuild of lzw/two_choice.h.
static void draw_offsets(WideTable& t, int seed) {
    t.seed = seed;
    const uint32_t salt = 0x2C1B3C6Du * static_cast<uint32_t>(seed + 1);
    constexpr uint32_t mult[wide_ways] = {0x9E3779B9u, 0x85EBCA77u, 0xC2B2AE3Du};
    for (int w = 0; w < wide_ways; ++w)
        for (uint32_t c = 0; c < 256; ++c)
            t.offset[w][c] =
                static_cast<uint32_t>(w) << t.way_shift |
                (offset_mix(c * mult[w] + salt + static_cast<uint32_t>(w)) & t.low_mask);
}

namespace {

// The way a slot of flat lies in.
int way_of(const WideTable& t, uint32_t slot) {
    return static_cast<int>(slot >> t.way_shift);
}

uint32_t slot_prefix(const WideTable& t, uint32_t slot, uint32_t entry) {
    return wide_entry_prefix(entry, slot ^ t.offset[way_of(t, slot)][entry & 0xFF]);
}

void probe_place(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code) {
    uint32_t h = wide_probe_home(prefix, byte);
    while (t.probe[h] != 0) h = h + 1 == wide_probe_slots ? 0 : h + 1;
    t.probe[h] = wide_probe_entry(prefix, byte, code);
}

// Cuckoo placement over the three ways. A string goes to its first empty slot in way order; with
// none empty it takes a slot and its occupant moves on, to its own first empty slot or else
// taking one of its other two in turn. A string thus lies in a later way only while its earlier
// slots are taken (slots never empty until the table is cleared). False when the walk ran too
// long; one string is then out of the table: `left` is its entry and `left_prefix` its prefix.
bool place_three_way(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t& left,
                     uint32_t& left_prefix) {
    uint32_t entry = wide_slot_entry(code, wide_key(t, prefix, byte));
    int from = -1;  // the way the moving string was taken from
    uint32_t draw = code * 0x9E3779B9u + 1;
    for (int moves = 0; moves <= WideTable::limits.max_moves; ++moves) {
        uint32_t slots[wide_ways];
        for (int w = 0; w < wide_ways; ++w) {
            slots[w] = wide_slot(t, w, prefix, entry & 0xFF);
            if (w != from && t.flat[slots[w]] == 0) {
                t.flat[slots[w]] = entry;
                return true;
            }
        }
        // All taken: the new string takes its first way, a moved one the way after its own on
        // even moves, the one before on odd ones (so that two strings do not swap for ever).
        draw ^= draw << 13;
        draw ^= draw >> 17;
        draw ^= draw << 5;
        const int to = from < 0 ? 0 : (from + 1 + static_cast<int>(draw >> 31)) % wide_ways;
        const uint32_t old = t.flat[slots[to]];
        t.flat[slots[to]] = entry;
        entry = old;
        from = to;
        prefix = slot_prefix(t, slots[to], old);
    }
    left = entry;
    left_prefix = prefix;
    return false;
}

bool place_all(WideTable& t, const uint32_t* placed, uint32_t first_code, uint32_t count) {
    uint32_t left, left_prefix;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = placed[i];
        if (!place_three_way(t, wide_listed_prefix(e), wide_listed_byte(e), first_code + i, left,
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

void clear_wide_table(WideTable& t, int code_ceiling) {
    t.way_shift = 0;
    while ((2 << t.way_shift) < code_ceiling) ++t.way_shift;
    t.low_mask = (1u << t.way_shift) - 1;
    // Only the ways of this width are read; the rest of flat stays as it is.
    std::memset(t.flat, 0, sizeof(uint32_t) * wide_ways << t.way_shift);
    t.probing = false;
    t.frozen = nullptr;
    draw_offsets(t, 0);
}

void list_wide_strings(const WideTable& t, uint32_t* placed, uint32_t first_code,
                       uint32_t end_code) {
    const uint32_t count = end_code - first_code;
    auto put = [&](uint32_t prefix, uint32_t byte, uint32_t code) {
        const uint32_t k = code - first_code;
        if (k < count) placed[k] = wide_listed_string(prefix, byte);
    };
    if (t.probing) {
        for (const auto e : t.probe)
            if (e != 0) put(probe_prefix(e), probe_byte(e), probe_code(e));
        return;
    }
    for (uint32_t slot = 0; slot < uint32_t{wide_ways} << t.way_shift; ++slot) {
        const uint32_t e = t.flat[slot];
        if (e != 0) put(slot_prefix(t, slot, e), e & 0xFF, wide_entry_code(e));
    }
}

void add_wide_string(WideTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                     uint32_t first_code) {
    if (t.probing) {
        probe_place(t, prefix, byte, code);
        return;
    }
    uint32_t left, left_prefix;
    if (place_three_way(t, prefix, byte, code, left, left_prefix)) return;
    // Every string but `left` is in the table: list them all for the rebuild.
    const uint32_t count = code + 1 - first_code;
    list_wide_strings(t, placed, first_code, code + 1);
    placed[wide_entry_code(left) - first_code] = wide_listed_string(left_prefix, left & 0xFF);
    if (redraw_until_placed(t, [&] { return place_all(t, placed, first_code, count); })) return;
    std::memset(t.probe, 0, sizeof t.probe);
    t.probing = true;
    for (uint32_t i = 0; i < count; ++i)
        probe_place(t, wide_listed_prefix(placed[i]), wide_listed_byte(placed[i]), first_code + i);
}
