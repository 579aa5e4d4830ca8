// Copying a full wide dictionary into its two-choice frozen table.
#include "lzw/encode/wide_frozen.h"

#include "lzw/encode/offset_mix.h"

#include <cstring>

// Global (with internal linkage), for the rebuild of lzw/two_choice.h.
static void draw_offsets(WideFrozenTable& t, int seed) {
    t.seed = seed;
    const uint32_t salt = 0x2C1B3C6Du * static_cast<uint32_t>(seed + 1);
    for (uint32_t c = 0; c < 256; ++c) {
        // With codes = 8192, the offset is 16384 plus 13 mixed bits; a prefix below 8192 changes
        // only those bits, so the slot stays within 16384 to 24575.
        t.offset[0][c] = 2 * t.codes | (offset_mix(c * 0x9E3779B9u + salt) & (t.codes - 1));
        t.offset[1][c] = offset_mix(c * 0x85EBCA77u + salt + 1) & (2 * t.codes - 1);
    }
}

bool freeze_wide_table(const WideTable& table, WideFrozenTable& f, uint32_t* placed,
                       uint32_t first_code, uint32_t codes) {
    const uint32_t count = codes - first_code;
    list_wide_strings(table, placed, first_code, codes);
    f.codes = codes;
    // The redraw starts at seed + 1, so this makes it try seeds 0 to 3; codes must already be set,
    // as the draws mask with it.
    f.seed = -1;
    return redraw_until_placed(f, [&] {
        // Unused here: a failed walk drops a string from f, but placed still lists them all for
        // the next draw.
        uint32_t left, left_prefix;
        for (uint32_t i = 0; i < count; ++i)
            if (!place_two_choice(f, wide_listed_prefix(placed[i]), wide_listed_byte(placed[i]),
                                  first_code + i, left, left_prefix))
                return false;
        return true;
    });
}
