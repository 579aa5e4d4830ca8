// The branch-free filling loop. Its critical path per byte is the lookup (an XOR, a load, two
// selects); the stores of the code record and the new string hang off it and
// overlap with the next byte's lookup. The inner loop makes no call and reaches every table from
// one base, so that its state stays in registers; the rare cases leave it.
//
// While key 0 is in the dictionary, the loop also answers byte 0 after prefix 0 from key0, and
// marks each new string's slot of the fixed table; a string whose first slot there is taken (or
// is key 0's) takes the probing path out of the loop, and when that path lands on key 0's slot
// key 0 is gone and the run ends.
#include "lzw/fill_run.h"

#include "lzw/slot_placement.h"

namespace {

// How key 0 stands: out of the dictionary; in, with the fixed table's probes made; or in at slot
// 0, where no probe can take it (see slot_placement.h), so none is made.
enum class Key0 { absent, probed, at_slot0 };

template <Key0 mode>
int run_loop(EncoderTables& tables, const uint8_t* data, int len, FillRun& run) {
    StringTable& t = tables.strings;
    uint64_t* taken = tables.slot_taken;
    uint32_t m = run.match;
    uint32_t next = static_cast<uint32_t>(run.next_code);
    // Every code from the first one up is a string placed since the wipe.
    const int first_code = run.next_code - run.placed;
    int n = run.codes;
    const uint32_t key0 = static_cast<uint32_t>(run.key0);
    const uint32_t key0_slot = static_cast<uint32_t>(run.key0_slot);
    uint64_t scratch_bits;
    const uint8_t* p = data;
    const uint8_t* const end = data + len;
    constexpr bool key0_in = mode != Key0::absent;
    constexpr bool probed = mode == Key0::probed;
    for (;;) {
        for (; p < end; ++p) {
            uint32_t c = *p;
            uint32_t tag = 0x100 | c;
            uint32_t s0 = m ^ t.offset[0][c];
            uint32_t s1 = m ^ t.offset[1][c];
            uint32_t a = t.half[0][s0];
            uint32_t b = t.half[1][s1];
            // Both halves are tested at once and the two selects chained from b's side, so that
            // the next match waits on a's load and two selects only. A hit gives a code of 256 or
            // more, a miss the byte itself: that tells them apart afterwards.
            uint32_t next_match = select_equal(b & 0x1FF, tag, b >> 9, c);
            next_match = select_equal(a & 0x1FF, tag, a >> 9, next_match);
            uint32_t zero = static_cast<uint32_t>((m | c) == 0);
            uint32_t miss = static_cast<uint32_t>(next_match < 256);
            uint32_t both_taken =
                static_cast<uint32_t>(uint64_t{a} * b != 0);  // entries are below 2^21
            uint32_t home = c << byte_shift ^ m;
            uint32_t rare;
            if (key0_in && !probed) {
                miss &= zero ^ 1;
                rare = miss & both_taken;
            } else if (key0_in) {
                miss &= zero ^ 1;
                // The fixed table's first slot must be free (and not key 0's) to skip its probe.
                uint32_t home_busy = static_cast<uint32_t>(taken[home >> 6] >> (home & 63)) & 1;
                home_busy |= static_cast<uint32_t>(home == key0_slot);
                rare = miss & (both_taken | home_busy);
            } else {
                rare =
                    zero | (miss & both_taken);  // key 0 arriving (always a miss), or cuckoo moves
            }
            asm("" : "+r"(rare));  // one test of the whole condition, not a branch per part
            if (__builtin_expect(rare != 0, 0)) break;
            tables.records.codes[n] = m;
            n += static_cast<int>(miss);
            // The new string's slot: its free one on a miss, the spare word on a hit.
            uint32_t slot = select_equal(a, 0u, s0, s1 + string_half_slots);
            t.flat[select_equal(miss, 1u, slot, 2 * string_half_slots)] = next << 9 | tag;
            if (probed) {
                uint64_t* word = select_pointer(miss, 1u, &taken[home >> 6], &scratch_bits);
                *word |= uint64_t{1} << (home & 63);
            }
            next += miss;
            m = key0_in ? select_equal(zero, 1u, key0, next_match) : next_match;
        }
        if (p == end) break;
        uint32_t c = *p;
        if (!key0_in && (m | c) == 0) break;  // key 0 arrives: the caller's
        tables.records.codes[n++] = m;
        bool key0_gone = false;
        if (probed) {
            int s = insertion_slot(taken, static_cast<int>(key0_slot), static_cast<int>(c),
                                   static_cast<int>(m));
            key0_gone = s == static_cast<int>(key0_slot);
            mark_taken(taken, s);
        }
        add_string(t, m, c, next, tables.placed, first_code,
                   static_cast<int>(next) - first_code + 1, -1);
        ++next;
        m = c;
        ++p;
        if (key0_gone) {
            run.key0 = -1;
            run.key0_slot = -1;
            break;
        }
        if (t.probing) break;
    }
    run.match = m;
    run.next_code = static_cast<int>(next);
    run.placed = static_cast<int>(next) - first_code;
    run.codes = n;
    return static_cast<int>(p - data);
}

}  // namespace

int fill_run(EncoderTables& tables, const uint8_t* data, int len, FillRun& run) {
    if (run.key0 < 0) return run_loop<Key0::absent>(tables, data, len, run);
    if (run.key0_slot == 0) return run_loop<Key0::at_slot0>(tables, data, len, run);
    return run_loop<Key0::probed>(tables, data, len, run);
}
