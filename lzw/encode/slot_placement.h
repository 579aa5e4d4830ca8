// Where the fixed 5003-slot table would place each new string. Its probe order, and the rule that
// a slot holding key 0 (byte 0 after prefix 0) ends a probe like an empty one, decide which
// strings the dictionary finds, and so the bytes of every stream. The table itself is not kept:
// a key is found exactly when it was placed and not since overwritten, and only key 0 can be
// overwritten (a later probe that stops on its slot takes it). So what matters is only which
// slots hold a positive key (a bit each) and where key 0 lies.
//
// The probe from slot h != 0 steps by slot_count - h, so it visits h, 2h, 3h, ... modulo the prime
// slot_count and could reach slot 0 only after every other slot; from slot 0 it steps by one,
// down from the top, and again reaches 0 last. The dictionary never fills the table, so key 0
// at slot 0 stays until the next wipe, and while it lies there no probe needs to be made.
//
// This is the one place key 0 is explained; what the encoder makes of it, file by file:
// - While key 0 can still be lost it stays out of the string table (lzw/encode/string_table), and
// the
//   byte loop answers it from its code (lzw/encode/encode_loop.h, next_miss). Where it lands on
//   slot 0 it can no longer be lost and joins the table at once, from then on an ordinary string;
//   at the latest it joins when the dictionary is full (lzw/encode/encoder.cpp, place_string and
//   dictionary_full).
// - The occupancy bits are brought up to date only while key 0 is in elsewhere than slot 0, or
//   when it arrives (the placements left undone are replayed then, replay_placements below).
// - The filling loop (lzw/encode/fill_run) runs in one of three modes: no key-0 test (the table
// holds
//   it, or the stretch has no byte 0 while it is out), absent (byte 0 after prefix 0 leaves the
//   loop), or in elsewhere (answered from its code, each new string's slot marked).
// - A key 0 lost and come back under a new code cuts back the run path's run strings of byte 0
//   (lzw/encode/run_path).
// - The 13- to 16-bit dictionary has no such rule: key 0 is an ordinary string there.
#pragma once

#include <cstdint>

// The slot the probe for (c, prefix) ends on: the first slot, unless it holds a positive key or
// key 0; then the probe moves on over positive keys and stops on an empty slot or key 0's.
int insertion_slot(const uint64_t* taken, int key0_slot, int c, int prefix);

inline void mark_taken(uint64_t* taken, int slot) {
    taken[slot >> 6] |= uint64_t{1} << (slot & 63);
}

// Places the strings placed[from, to) (listed strings, lzw/encode/packed_words.h, none of them key
// 0) as the table would have while key 0 was not in it. While key 0 is absent nobody asks where a
// string lands, so the encoder leaves these probes until key 0 arrives (if it does).
void replay_placements(uint64_t* taken, const uint32_t* placed, int from, int to);
