// The branch-free filling loop of the wide encoder. Its critical path per byte is the lookup (a
// mask and an XOR, a load, its compare and three selects); the stores of the code record and of
// the new string hang off it and overlap with the next byte's lookup. The inner loop makes no
// call and keeps its state in registers; its entries are compared in memory (lzw/selects.h), so
// that its count of instructions, which bounds it where the table's loads are quick, stays low.
#include "lzw/encode/wide_fill.h"

#include "lzw/encode/packed_words.h"
#include "lzw/encode/selects.h"

#include <cstddef>

namespace {

// The spare word's index, in memory for miss_and_slot.
const uint64_t spare = wide_spare_slot;

}  // namespace

int wide_fill_run(WideTable& t, uint32_t* placed, uint32_t first_code, uint32_t* codes,
                  const uint8_t* data, int len, WideFillRun& run) {
    uint64_t m = run.match;
    uint64_t next = run.next_code;
    // The count of codes advances with next: the record of code number n lies at next - behind,
    // addressed from one register (the loop has none to spare: one more puts the next match on
    // the stack between its selects).
    const uint64_t behind = run.next_code - static_cast<uint32_t>(run.codes);
    const uintptr_t record = reinterpret_cast<uintptr_t>(codes) - 4 * behind;
    // The prefix's bits above a way's index bits: a string's key is those and its byte, its slots
    // come from the rest.
    const uint64_t high_mask = 0xFFFF & ~t.low_mask;
    const uint64_t low_mask = t.low_mask;
    const uint8_t* p = data;
    const uint8_t* const end = data + len;
    for (;;) {
        for (; p != end; ++p) {
            const uint64_t c = *p;
            const uint64_t high = m & high_mask;
            const uint64_t key = high | c;
            // Not m ^ high: the slots wait on one instruction less.
            const uint64_t low = m & low_mask;
            const uint64_t s0 = low ^ t.offset[0][c];
            const uint64_t s1 = low ^ t.offset[1][c];
            const uint64_t s2 = low ^ t.offset[2][c];
            // Kept (the count advanced) only on a miss.
            *reinterpret_cast<uint32_t*>(record + 4 * next) = static_cast<uint32_t>(m);
            // The selects chained from the last way's side, so that the next match waits on the
            // first way's load, compare and select. A hit gives a code of 256 or more, a miss
            // the byte itself (lzw/packed_words.h).
            uint64_t next_match = c;
            // The new string's slot, chosen along: its first free one (an empty slot's code is
            // 0), else the spare word; on a hit the spare word. All three taken on a miss is
            // the rare case.
            uint64_t slot = pick_nonzero(look_key(t, s2, key, next_match), spare, s2);
            slot = pick_nonzero(look_key(t, s1, key, next_match), slot, s1);
            slot = pick_nonzero(look_key(t, s0, key, next_match), slot, s0);
            uint64_t rare = static_cast<uint64_t>(slot == spare);
            uint64_t miss;
            miss_and_slot(next_match, miss, slot, spare);
            rare &= miss;
            if (__builtin_expect(rare != 0, 0)) break;
            t.flat[slot] = wide_slot_entry(static_cast<uint32_t>(next), static_cast<uint32_t>(key));
            next -= miss;
            m = next_match;
        }
        if (p == end) break;
        const uint32_t c = *p++;
        *reinterpret_cast<uint32_t*>(record + 4 * next) = static_cast<uint32_t>(m);
        add_wide_string(t, static_cast<uint32_t>(m), c, static_cast<uint32_t>(next), placed,
                        first_code);
        ++next;
        m = c;
        if (t.probing) break;
    }
    run.match = static_cast<uint32_t>(m);
    run.next_code = static_cast<uint32_t>(next);
    run.codes = static_cast<int>(next - behind);
    return static_cast<int>(p - data);
}
