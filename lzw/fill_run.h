// The filling phase's fast stretch: the byte loop that places a string after every code, with
// no branch on whether a lookup hit. Each byte's code record and new string are stored every time
// and kept only on a miss (a counter advances), and the new string goes into whichever of its two
// slots the lookup found empty (or into a scratch word on a hit). The rare cases branch: both
// slots taken (cuckoo moves), and key 0 arriving, which the caller handles.
#pragma once

#include <cstdint>

#include "lzw/tables.h"

struct FillRun {
    uint32_t match;   // the string matched so far
    int next_code;
    int placed;       // strings in the list
    int codes;        // codes written to the caller's records
};

// Parses data[0, len) onward from run.match, placing each new string in the string table and the
// list (tables.placed) and each code in tables.records.codes[run.codes...]. The caller keeps len below the room left in the
// dictionary, so it cannot become full here, and calls it only while key 0 is absent and the
// table is in its cuckoo form. Returns how many bytes it took: all of them, or fewer when the
// next byte would place key 0 (not taken), or when a placement turned the table to its probing
// form (taken).
int fill_run(EncoderTables& tables, const uint8_t* data, int len, FillRun& run);
