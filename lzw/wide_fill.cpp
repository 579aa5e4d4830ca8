// The branch-free filling loop of the wide encoder. Its critical path per byte is the lookup (a
// mask and an XOR, a load, three selects); the stores of the code record and of the new string
// hang off it and overlap with the next byte's lookup.
#include "lzw/wide_fill.h"

#include "lzw/packed_words.h"
#include "lzw/selects.h"

int wide_fill_run(WideTable& t, uint32_t* placed, uint32_t first_code, uint32_t* codes,
                  const uint8_t* data, int len, WideFillRun& run) {
    uint32_t m = run.match;
    uint32_t next = run.next_code;
    int n = run.codes;
    const uint8_t* p = data;
    const uint8_t* const end = data + len;
    const uint32_t low_mask = t.low_mask;
    for (;;) {
        for (; p < end; ++p) {
            const uint32_t c = *p;
            const uint32_t low = m & low_mask;
            const uint32_t key = wide_key(m, c, low_mask);
            const uint32_t s0 = low ^ t.offset[0][c];
            const uint32_t s1 = low ^ t.offset[1][c];
            const uint32_t s2 = low ^ t.offset[2][c];
            const uint32_t a = t.flat[s0];
            const uint32_t b = t.flat[s1];
            const uint32_t d = t.flat[s2];
            // The selects chained from the last way's side, so that the next match waits on a's
            // load and one select more than the others. A hit gives a code of 256 or more, a
            // miss the byte itself (lzw/packed_words.h).
            uint32_t next_match = select_key_equal(d, key, wide_entry_code(d), c);
            next_match = select_key_equal(b, key, wide_entry_code(b), next_match);
            next_match = select_key_equal(a, key, wide_entry_code(a), next_match);
            const uint32_t miss = static_cast<uint32_t>(next_match < 256);
            // The new string's slot: its first free one on a miss (the spare word when all three
            // are taken, the rare case), the spare word on a hit.
            uint32_t slot = select_equal(d, 0u, s2, wide_spare_slot);
            slot = select_equal(b, 0u, s1, slot);
            slot = select_equal(a, 0u, s0, slot);
            uint32_t rare = miss & static_cast<uint32_t>(slot == wide_spare_slot);
            asm("" : "+r"(rare));
            if (__builtin_expect(rare != 0, 0)) break;
            codes[n] = m;
            n += static_cast<int>(miss);
            t.flat[select_equal(miss, 1u, slot, wide_spare_slot)] = wide_slot_entry(next, key);
            next += miss;
            m = next_match;
        }
        if (p == end) break;
        const uint32_t c = *p++;
        codes[n++] = m;
        add_wide_string(t, m, c, next, placed, first_code);
        ++next;
        m = c;
        if (t.probing) break;
    }
    run.match = m;
    run.next_code = next;
    run.codes = n;
    return static_cast<int>(p - data);
}
