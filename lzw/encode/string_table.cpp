// Placing strings in the two-choice table: cuckoo moves, a fresh draw of the byte offsets when a
// chain of moves runs too long, and the linear-probing form as the last resort.
#include "lzw/encode/string_table.h"

#include "lzw/encode/offset_mix.h"
#include <cstring>

// Global (with internal linkage), for the rebuild of lzw/encode/two_choice.h.
static void draw_offsets(StringTable& t, int seed) {
    t.seed = seed;
    uint32_t salt = 0x5BD1E995u * static_cast<uint32_t>(seed + 1);
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t h = offset_mix(c * 0x9E3779B9u + salt);
        t.offset[c] = static_cast<uint16_t>(h & (first_part_slots - 1));
        t.row[c] = static_cast<uint16_t>(second_part_start +
                                         (h >> 16) % (second_part_slots - prefix_codes + 1));
    }
}

namespace {

void probe_place(StringTable& t, uint32_t prefix, uint32_t byte, uint32_t code) {
    uint32_t h = probe_home(prefix, byte);
    while (t.probe[h] != 0) h = (h + 1) & (probe_slots - 1);
    t.probe[h] = listed_string(prefix, byte, code);
}

bool place_all(StringTable& t, const uint32_t* placed, int count, int32_t key0_code) {
    uint32_t left, left_prefix;
    if (key0_code >= 0 &&
        !place_two_choice(t, 0, 0, static_cast<uint32_t>(key0_code), left, left_prefix))
        return false;
    for (int i = 0; i < count; ++i) {
        const uint32_t e = placed[i];
        if (!listed_is_string(e)) continue;
        if (!place_two_choice(t, listed_prefix(e), listed_byte(e), listed_code(e), left,
                              left_prefix))
            return false;
    }
    return true;
}

}  // namespace

uint32_t probe_home(uint32_t prefix, uint32_t byte) {
    return (prefix ^ ((byte * 0x9E3779B1u) >> 19)) & (probe_slots - 1);
}

static_assert(second_part_start % 16 == 0 && spare_slot % 16 == 0,
              "the scan takes 16 words at once");

// Whether any of the words [from, to) of flat is not zero (from and to multiples of 16); it stops
// at the first 64 bytes holding one.
bool holds_any(const StringTable& t, int from, int to) {
    for (int i = from; i < to; i += 16) {
        uint32_t any = 0;
        for (int k = 0; k < 16; ++k) any |= t.flat[i + k];
        if (any != 0) return true;
    }
    return false;
}

void clear_string_table(StringTable& t) {
    if (t.written) {
        // The second part is cleared only when it holds something (strings, or the probing
        // form's entries): where the strings never needed it (runs, small inputs) its pages stay
        // out. Where it does, the first word found is seldom far in.
        std::memset(t.flat, 0, sizeof t.flat[0] * first_part_slots);
        if (holds_any(t, second_part_start, spare_slot))
            std::memset(t.flat + second_part_start, 0,
                        sizeof t.flat - sizeof t.flat[0] * first_part_slots);
    }
    t.written = false;
    t.probing = false;
    t.key0 = -1;
    // Back to the first draw at each wipe: one segment's redraws do not carry into the next.
    draw_offsets(t, 0);
}

void list_strings(const StringTable& t, uint32_t* placed, int first_code, int count) {
    std::memset(placed, 0, sizeof *placed * static_cast<size_t>(count));
    auto put = [&](uint32_t prefix, uint32_t byte, uint32_t code) {
        uint32_t k = code - static_cast<uint32_t>(first_code);
        if (k < static_cast<uint32_t>(count)) placed[k] = listed_string(prefix, byte, code);
    };
    list_table(t, spare_slot, put);
}

void add_string(StringTable& t, uint32_t prefix, uint32_t byte, uint32_t code, uint32_t* placed,
                int first_code, int count, int32_t key0_code) {
    t.written = true;
    if ((prefix | byte) == 0) t.key0 = static_cast<int32_t>(code);
    if (key0_code < 0) key0_code = t.key0;
    if (t.probing) {
        probe_place(t, prefix, byte, code);
        return;
    }
    uint32_t left, left_prefix;
    if (place_two_choice(t, prefix, byte, code, left, left_prefix)) return;
    // Every string but `left` is in the table: list them all for the rebuild.
    list_strings(t, placed, first_code, count);
    placed[entry_code(left) - static_cast<uint32_t>(first_code)] =
        listed_string(left_prefix, entry_byte(left), entry_code(left));
    if (redraw_until_placed(t, [&] { return place_all(t, placed, count, key0_code); })) return;
    std::memset(t.probe, 0, sizeof t.probe);
    t.probing = true;
    if (key0_code >= 0) probe_place(t, 0, 0, static_cast<uint32_t>(key0_code));
    for (int i = 0; i < count; ++i) {
        const uint32_t e = placed[i];
        if (listed_is_string(e)) probe_place(t, listed_prefix(e), listed_byte(e), listed_code(e));
    }
}
