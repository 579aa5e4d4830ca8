// The fixed table's placing probe over its occupancy bits.
#include "lzw/encode/slot_placement.h"

#include "lzw/encode/packed_words.h"
#include "lzw/encode/tables.h"

// Only reads the occupancy bits, so the result must be marked before the next probe; the loop ends
// only if the probe can reach an unmarked slot.
int insertion_slot(const uint64_t* taken, int key0_slot, int c, int prefix) {
    int i = (c << byte_shift) ^ prefix;
    auto is_taken = [taken](int s) { return (taken[s >> 6] >> (s & 63)) & 1; };
    if (!is_taken(i) && i != key0_slot) return i;
    int step = i == 0 ? 1 : slot_count - i;
    do {
        i -= step;
        // One addition is enough, as step is below slot_count: from 2, step 5001 gives -4999, then
        // 4.
        if (i < 0) i += slot_count;
    } while (is_taken(i));
    return i;
}

void replay_placements(uint64_t* taken, const uint32_t* placed, int from, int to) {
    for (int k = from; k < to; ++k) {
        const uint32_t e = placed[k];
        // Order matters: each mark can push later strings further along. No slot equals -1, so key
        // 0 stops nothing.
        mark_taken(taken, insertion_slot(taken, -1, static_cast<int>(listed_byte(e)),
                                         static_cast<int>(listed_prefix(e))));
    }
}
