// The filling phase's fast stretch for 13- to 16-bit streams: the branch-free loop lzw/fill_run.h
// explains, over the wide table. Both cuckoo slots taken is its one rare case, and leaves the loop.
#pragma once

#include <cstdint>

#include "lzw/encode/wide_table.h"

struct WideFillRun {
    uint32_t match;  // the string matched so far
    uint32_t next_code;
    int codes;  // codes written to the caller's records
};

// Parses data[0, len) onward from run.match, placing each new string in the table and each code
// in codes[run.codes...]. The caller keeps len below the room left in the dictionary and calls it
// only while the table is in its two-choice form; `placed` is the rebuild's listing room and the
// codes from first_code up are the dictionary's. Returns how many bytes it took: all of them, or
// fewer when a placement turned the table to its probing form.
int wide_fill_run(WideTable& t, uint32_t* placed, uint32_t first_code, uint32_t* codes,
                  const uint8_t* data, int len, WideFillRun& run);
