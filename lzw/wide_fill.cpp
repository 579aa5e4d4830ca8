// The branch-free filling loop of the wide encoder. Its critical path per byte is the lookup (an
// XOR, a load, two selects); the stores of the code record and of the new string hang off it and
// overlap with the next byte's lookup.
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
    for (;;) {
        for (; p < end; ++p) {
            const uint32_t c = *p;
            const uint32_t s0 = m ^ t.offset[0][c];
            const uint32_t s1 = m ^ t.offset[1][c];
            const uint32_t a = t.flat[s0];
            const uint32_t b = t.flat[wide_second_base + s1];
            // The selects chained from b's side, so that the next match waits on a's load and
            // two selects only. A hit gives a code of 256 or more, a miss the byte itself
            // (lzw/two_choice.h).
            uint32_t next_match = select_byte_equal(b, c, entry_code(b), c);
            next_match = select_byte_equal(a, c, entry_code(a), next_match);
            const uint32_t miss = static_cast<uint32_t>(next_match < 256);
            uint32_t rare =
                miss & static_cast<uint32_t>(uint64_t{a} * b != 0);  // entries are below 2^24
            asm("" : "+r"(rare));
            if (__builtin_expect(rare != 0, 0)) break;
            codes[n] = m;
            n += static_cast<int>(miss);
            // The new string's slot: its free one on a miss, the spare word on a hit.
            const uint32_t slot = select_equal(a, 0u, s0, wide_second_base + s1);
            t.flat[select_equal(miss, 1u, slot, wide_spare_slot)] = slot_entry(next, c);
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
