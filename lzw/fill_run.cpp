// The branch-free filling loop. Its critical path per byte is the lookup (an XOR, a load, a
// compare, two selects); the stores of the code record, the list entry and the new string hang
// off it and overlap with the next byte's lookup.
#include "lzw/fill_run.h"

int fill_run(StringTable& table, uint32_t* placed, const uint8_t* data, int len, FillRun& run, uint32_t* codes) {
    uint32_t* h0 = table.half[0];
    uint32_t* h1 = table.half[1];
    const uint16_t* o0 = table.offset[0];
    const uint16_t* o1 = table.offset[1];
    uint32_t m = run.match;
    uint32_t next = static_cast<uint32_t>(run.next_code);
    int np = run.placed;
    int n = run.codes;
    uint32_t scratch;
    int i = 0;
    for (; i < len; ++i) {
        uint32_t c = data[i];
        uint32_t tag = 0x100 | c;
        uint32_t s0 = m ^ o0[c];
        uint32_t s1 = m ^ o1[c];
        uint32_t a = h0[s0];
        uint32_t b = h1[s1];
        uint32_t e = select_equal(a & 0x1FF, tag, a, b);
        uint32_t key = e & 0x1FF;
        uint32_t miss = key != tag;
        // The rare cases, in one branch: key 0 arriving, or both slots of the new string taken.
        uint32_t rare = miss & (static_cast<uint32_t>((m | c) == 0) | (static_cast<uint32_t>(a != 0) & static_cast<uint32_t>(b != 0)));
        codes[n] = m;
        placed[np] = c << 24 | m << 12 | next;
        if (__builtin_expect(rare != 0, 0)) {
            if ((m | c) == 0) break;
            // Coded and listed; placed with cuckoo moves.
            ++n;
            ++np;
            add_string(table, m, c, next, placed, np, -1);
            ++next;
            m = c;
            if (table.probing) {
                ++i;
                break;
            }
            continue;
        }
        n += static_cast<int>(miss);
        np += static_cast<int>(miss);
        uint32_t* slot = a == 0 ? h0 + s0 : h1 + s1;
        *(miss ? slot : &scratch) = next << 9 | tag;
        next += miss;
        m = select_equal(key, tag, e >> 9, c);
    }
    run.match = m;
    run.next_code = static_cast<int>(next);
    run.placed = np;
    run.codes = n;
    return i;
}
