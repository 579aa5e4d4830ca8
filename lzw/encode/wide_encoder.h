// The encoder's dictionary for 13- to 16-bit streams. At these widths the dictionary is a plain
// one (a string's code is found by its prefix code and its byte); the byte loop, the code writer,
// the width schedule, the ratio checks, the counters and the reset code are those of every width
// (lzw/encode_loop.h). Its tables are a record of their own inside the context (lzw/encoder.h),
// touched only by streams of these widths.
#pragma once

#include <cstdint>

#include "lzw/encode/loop_tuning.h"
#include "lzw/encode/wide_frozen.h"
#include "lzw/encode/wide_parse.h"
#include "lzw/encode/wide_table.h"

struct NoCounters {};

// The 13- to 16-bit dictionary, one of the two the encoding loop (lzw/encode_loop.h) is
// instantiated on.
struct WideEncoderState {
    // The loop's tuning over this dictionary. The fast stretch (lzw/wide_fill) has no code limit
    // of its own: it is cut to the room left, so it shrinks toward the dictionary's end, and is
    // started only from 64 bytes (the value this encoder was tuned with); its rate of codes
    // decides on long matches from a stretch of any length. Key 0 is an ordinary string here.
    // Short frozen rounds go to the branchy chain: no branch-free single chain has been written
    // for this table. Matches are followed inline: on runs a call per code costs more here.
    static constexpr LoopTuning tuning = {wide_round_bytes, true, 64, 0, false, false, false};
    using Slots = WideSlots;
    using LoopCounters = NoCounters;

    WideTable table;
    // Room to list the dictionary's strings when the table is rebuilt (rare, so that its pages
    // are seldom brought in).
    uint32_t placed[wide_dictionary_size];
    // The codes of a stretch (filling) or a round (frozen), and the later chains' own.
    WideRoundRecords records;
    // The first dictionary code of the block: every code from it up is a string in the table.
    uint32_t first_code;
    // The frozen chains' copy of a full dictionary, in streams without resets (last: other
    // streams never touch its pages).
    WideFrozenTable frozen;
};
