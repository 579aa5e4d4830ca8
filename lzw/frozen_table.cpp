// Building the frozen table: cuckoo placement into two halves. A string that finds both of its
// slots taken evicts one occupant, which moves to its slot in the other half, and so on. At under
// half load this nearly always settles quickly; when it does not, the offsets are drawn again.
#include "lzw/frozen_table.h"

#include <cstring>

namespace {

constexpr int max_moves = 512;
constexpr int max_seeds = 6;

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void draw_offsets(FrozenKeys& keys, uint32_t seed) {
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t h = mix(c * 0x9E3779B9u + seed);
        keys.offset[0][c] = static_cast<uint16_t>(h & (frozen_slots - 1));
        keys.offset[1][c] = static_cast<uint16_t>((h >> 16) & (frozen_slots - 1));
    }
}

bool place(FrozenTable& t, const FrozenKeys& k, uint32_t prefix, uint32_t byte, uint32_t code) {
    uint32_t entry = code << 9 | 0x100 | byte;
    uint32_t s0 = prefix ^ k.offset[0][byte];
    uint32_t s1 = prefix ^ k.offset[1][byte];
    if (t.half[0][s0] == 0) {
        t.half[0][s0] = entry;
        return true;
    }
    if (t.half[1][s1] == 0) {
        t.half[1][s1] = entry;
        return true;
    }
    int h = 0;
    uint32_t slot = s0;
    for (int moves = 0; moves < max_moves; ++moves) {
        uint32_t old = t.half[h][slot];
        t.half[h][slot] = entry;
        if (old == 0) return true;
        // The evicted string's prefix comes back from its slot and byte; it goes to its other half.
        uint32_t old_byte = old & 0xFF;
        uint32_t old_prefix = slot ^ k.offset[h][old_byte];
        entry = old;
        h ^= 1;
        slot = old_prefix ^ k.offset[h][old_byte];
    }
    return false;
}

}  // namespace

bool build_frozen_table(FrozenTable& table, FrozenKeys& keys, const uint32_t* entries, int count,
                        int32_t key0_code) {
    for (int seed = 0; seed < max_seeds; ++seed) {
        std::memset(&table, 0, sizeof table);
        draw_offsets(keys, 0x5BD1E995u * static_cast<uint32_t>(seed + 1));
        bool fits = key0_code < 0 || place(table, keys, 0, 0, static_cast<uint32_t>(key0_code));
        for (int i = 0; fits && i < count; ++i) {
            uint32_t e = entries[i];
            if ((e >> 12) == 0) continue;  // byte 0 after prefix 0: only the live key 0 counts
            fits = place(table, keys, (e >> 12) & 0xFFF, e >> 24, e & 0xFFF);
        }
        if (fits) return true;
    }
    return false;
}
