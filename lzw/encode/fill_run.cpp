// The branch-free filling loop. Its critical path per byte is the lookup: the second part's load
// (its slot is the match itself from the byte's row), its byte compare and two selects, with the
// first part's XOR, load and compare beside it; the stores of the code record and the new string
// hang off it and overlap with the next byte's lookup. The inner loop makes no call and reaches
// every table from one base, so that its state stays in registers; the rare cases leave it.
//
// Key 0 needs no test while the table holds it (it lies at the fixed table's slot 0 for good) or
// while the stretch has no byte 0 (it cannot arrive). Otherwise, while key 0 is absent, byte 0
// after prefix 0 leaves the loop; while it is in at another slot, the loop answers it from key0
// and marks each new string's slot of the fixed table, and a string whose first slot there is
// taken (or is key 0's) takes the probing path out of the loop; when that path lands on key 0's
// slot key 0 is gone and the run ends.
#include "lzw/encode/fill_run.h"

#include "lzw/encode/selects.h"
#include "lzw/encode/slot_placement.h"

#include <cstddef>

namespace {

// How key 0 stands for the loop: no test needed; absent, and a byte 0 may bring it; or in, not
// in the string table, with the fixed table's probes made.
enum class Key0 { untested, absent, probed };

constexpr size_t flat_at = offsetof(EncoderTables, strings) + offsetof(StringTable, flat);

// The spare word's index, in memory for miss_and_slot.
const uint64_t spare = spare_slot;

template <Key0 mode>
int run_loop(EncoderTables& tables, const uint8_t* data, int len, FillRun& run) {
    StringTable& t = tables.strings;
    uint64_t* taken = tables.slot_taken;
    uint64_t m = run.match;
    uint64_t next = static_cast<uint64_t>(run.next_code);
    // Every code from the first one up is a string placed since the wipe.
    const int first_code = run.next_code - run.placed;
    // Each byte's record is stored at the count of codes, which advances on a miss.
    uint32_t* const records = tables.records.codes;
    uint64_t n = static_cast<uint64_t>(run.codes);
    const uint32_t key0 = static_cast<uint32_t>(run.key0);
    const uint32_t key0_slot = static_cast<uint32_t>(run.key0_slot);
    const uint64_t limit = static_cast<uint64_t>(run.code_limit);
    uint64_t scratch_bits;
    const uint8_t* end = data + len;
    asm("" : "+r"(end));                         // kept as is, not made again from data and len
    ptrdiff_t i = -static_cast<ptrdiff_t>(len);  // counts up to 0: end[i] is the next byte
    constexpr bool probed = mode == Key0::probed;
    for (;;) {
        for (; i < 0; ++i) {
            const uint64_t c = end[i];
            // The new string's entry, made while its byte is at hand.
            const uint32_t entry =
                slot_entry(static_cast<uint32_t>(next), static_cast<uint32_t>(c));
            const uint64_t row = t.row[c];
            const uint64_t s0 = m ^ t.offset[c];
            const uint64_t s1 = row + m;
            // Kept (the count advanced) only on a miss; the rare path stores the same again.
            tables.records.codes[n] = static_cast<uint32_t>(m);
            // The second part's slot is m itself from the byte's row: its load waits on m
            // alone. The selects are chained from its side, so that the next match waits on the
            // first part's XOR, load, compare and one select. A hit gives a code of 256 or
            // more, a miss the byte itself (lzw/encode/two_choice.h).
            const uint8_t* row_base = reinterpret_cast<const uint8_t*>(&tables) + 4 * row;
            uint64_t next_match = c;
            const uint64_t b = look_in<flat_at>(t, row_base, m, c, next_match);
            const uint64_t a = look_in<flat_at>(t, &tables, s0, c, next_match);
            uint64_t zero = 0;
            uint64_t home = 0;
            if (probed) {
                // Key 0 is answered from key0: a hit.
                zero = static_cast<uint64_t>((m | c) == 0);
                next_match = pick_nonzero(zero, key0, next_match);
            }
            // The new string's slot: its free one on a miss, the spare word on a hit. miss is all
            // ones on a miss, else 0.
            uint64_t slot = pick_nonzero(a, s1, s0);
            uint64_t miss;
            miss_and_slot(next_match, miss, slot, spare);
            // Both slots taken (cuckoo moves) on a miss, or the code limit reached: codes are
            // below 2^12.
            uint64_t rare = a * b | static_cast<uint64_t>(next == limit);
            if (mode == Key0::absent) {
                rare += static_cast<uint64_t>((m | c) == 0);  // key 0 arriving (always a miss)
            } else if (probed) {
                // The fixed table's first slot must be free (and not key 0's) to skip its probe.
                home = c << byte_shift ^ m;
                uint64_t home_busy = (taken[home >> 6] >> (home & 63)) & 1;
                home_busy |= static_cast<uint64_t>(home == key0_slot);
                rare |= home_busy;
            }
            rare &= miss;
            if (__builtin_expect(rare != 0, 0)) break;
            t.flat[slot] = entry;
            if (probed) {
                uint64_t* word = select_pointer(static_cast<uint32_t>(miss), 0u, &scratch_bits,
                                                &taken[home >> 6]);
                *word |= uint64_t{1} << (home & 63);
            }
            next -= miss;
            n -= miss;
            m = next_match;
        }
        if (i == 0) break;
        // The match as this byte found it, back from its record: the loop need not keep it.
        m = records[n];
        const uint32_t c = end[i];
        if (next == limit) break;                         // the caller's
        if (mode == Key0::absent && (m | c) == 0) break;  // key 0 arrives: the caller's
        bool key0_gone = false;
        if (probed) {
            int s = insertion_slot(taken, static_cast<int>(key0_slot), static_cast<int>(c),
                                   static_cast<int>(m));
            key0_gone = s == static_cast<int>(key0_slot);
            mark_taken(taken, s);
        }
        if (!place_in_one_move(t, static_cast<uint32_t>(m), c, static_cast<uint32_t>(next)))
            add_string(t, static_cast<uint32_t>(m), c, static_cast<uint32_t>(next), tables.placed,
                       first_code, static_cast<int>(next) - first_code + 1, -1);
        ++n;
        ++next;
        m = c;
        ++i;
        if (key0_gone) {
            run.key0 = -1;
            run.key0_slot = -1;
            break;
        }
        if (t.probing) break;
    }
    run.match = static_cast<uint32_t>(m);
    run.codes = static_cast<int>(n);
    run.next_code = static_cast<int>(next);
    run.placed = static_cast<int>(next) - first_code;
    return len + static_cast<int>(i);
}

}  // namespace

int fill_run(EncoderTables& tables, const uint8_t* data, int len, FillRun& run) {
    tables.strings.written = true;
    if (run.key0 < 0 && run.has_zero) return run_loop<Key0::absent>(tables, data, len, run);
    if (run.key0 < 0 || tables.strings.key0 >= 0)
        return run_loop<Key0::untested>(tables, data, len, run);
    return run_loop<Key0::probed>(tables, data, len, run);
}
