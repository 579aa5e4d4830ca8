// The filling phase's fast stretch: the byte loop that places a string after every code, with
// no branch on whether a lookup hit. Each byte's code record and new string are stored every time
// and kept only on a miss (a counter advances), and the new string goes into whichever of its two
// slots the lookup found empty (or into a scratch word on a hit). The rare cases branch: both
// slots taken (cuckoo moves), a probe of the fixed table while key 0 is in elsewhere than slot 0,
// and key 0 arriving, which the caller handles. This is the one place the filling loop is
// explained; lzw/encode/wide_fill runs the same loop over the wide table, and key 0 is
// lzw/encode/slot_placement.h's.
#pragma once

#include <cstdint>

#include "lzw/encode/tables.h"

struct FillRun {
    uint32_t match;  // the string matched so far
    int next_code;
    int placed;    // strings placed since the wipe
    int codes;     // codes written to the caller's records
    int32_t key0;  // key 0's code and its slot in the fixed table, or -1
    int32_t key0_slot;
    bool has_zero;   // the stretch holds a byte 0 (looked for only while key 0 is out)
    int code_limit;  // no string takes this code: the run stops at the miss that would place it
};

// Parses data[0, len) onward from run.match, placing each new string in the string table and
// each code in tables.records.codes[run.codes...] (len at most round_bytes). It stops before the
// byte whose miss would place a string with code run.code_limit, so the caller can keep the
// dictionary from becoming full here; it is called only while the table is in its cuckoo form.
// Key 0 at slot 0 must be in the string table (add_string), where it needs no test. While key 0
// is in elsewhere, the fixed table's occupancy bits must be up to date.
// Returns how many bytes it took: all of them, or fewer when the next byte would place key 0 or
// the code limit's string (not taken), when a placement took key 0's slot (taken; run.key0 is
// then -1), or when a placement turned the table to its probing form (taken).
int fill_run(EncoderTables& tables, const uint8_t* data, int len, FillRun& run);
