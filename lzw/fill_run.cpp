// The branch-free filling loop. Its critical path per byte is the lookup (an XOR, a load, two
// selects); the stores of the code record, the list entry and the new string hang off it and
// overlap with the next byte's lookup. The inner loop makes no call and reaches every table from
// one base, so that its state stays in registers; the rare cases leave it.
#include "lzw/fill_run.h"

int fill_run(EncoderTables& tables, const uint8_t* data, int len, FillRun& run) {
    StringTable& t = tables.strings;
    uint32_t m = run.match;
    uint32_t next = static_cast<uint32_t>(run.next_code);
    int np = run.placed;
    int n = run.codes;
    uint32_t scratch;
    int i = 0;
    for (;;) {
        for (; i < len; ++i) {
            uint32_t c = data[i];
            uint32_t tag = 0x100 | c;
            uint32_t s0 = m ^ t.offset[0][c];
            uint32_t s1 = m ^ t.offset[1][c];
            uint32_t a = t.half[0][s0];
            uint32_t b = t.half[1][s1];
            // Both halves are tested at once and the two selects chained from b's side, so that
            // the next match waits on a's load and two selects only.
            uint32_t ka = a & 0x1FF;
            uint32_t kb = b & 0x1FF;
            uint32_t miss = static_cast<uint32_t>(ka != tag) & static_cast<uint32_t>(kb != tag);
            // The rare cases, in one branch: key 0 arriving, or both slots of the new string taken.
            uint32_t rare = miss & (static_cast<uint32_t>((m | c) == 0) |
                                    (static_cast<uint32_t>(a != 0) & static_cast<uint32_t>(b != 0)));
            asm("" : "+r"(rare));  // one test of the whole condition, not a branch per part
            if (__builtin_expect(rare != 0, 0)) break;
            tables.records.codes[n] = m;
            n += static_cast<int>(miss);
            tables.placed[np] = c << 24 | m << 12 | next;
            np += static_cast<int>(miss);
            uint32_t* slot = select_pointer(a, 0u, &t.half[0][s0], &t.half[1][s1]);
            *select_pointer(miss, 1u, slot, &scratch) = next << 9 | tag;
            next += miss;
            m = select_equal(ka, tag, a >> 9, select_equal(kb, tag, b >> 9, c));
        }
        if (i == len) break;
        uint32_t c = data[i];
        if ((m | c) == 0) break;  // key 0: the caller's
        // Both slots taken: coded, listed, and placed with cuckoo moves.
        tables.records.codes[n++] = m;
        tables.placed[np++] = c << 24 | m << 12 | next;
        add_string(t, m, c, next, tables.placed, np, -1);
        ++next;
        m = c;
        ++i;
        if (t.probing) break;
    }
    run.match = m;
    run.next_code = static_cast<int>(next);
    run.placed = np;
    run.codes = n;
    return i;
}
