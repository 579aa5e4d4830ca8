// The encoder for 13- to 16-bit streams. At these widths the dictionary is a plain one (a string's
// code is found by its prefix code and its byte); the code channel, the width schedule, the ratio
// checks and the reset code are those of every width. All its state is one record, which the
// caller owns and passes in.
#pragma once

#include <cstdint>

#include "lzw/code_stream.h"
#include "lzw/wide_parse.h"
#include "lzw/wide_table.h"

// The code writer's working state and the dictionary's counters while the byte loop runs: kept in
// a local copy there (stores into the tables could otherwise alias them), and put back into the
// code channel around the rare calls that read or change it.
struct WideLoop {
    GroupWriter writer;
    uint8_t group[group_bytes];
    int width;
    int width_limit;
    int next_code;
    // The group ends once it holds 8 codes, or at once when next_code has passed the width's
    // limit: both fold into one bound on the writer's bits.
    int group_end;
};

struct WideEncoderState {
    WideTable table;
    // Room to list the dictionary's strings when the table is rebuilt.
    uint32_t placed[wide_dictionary_size];
    // The codes of a stretch (filling) or a round (frozen), and the later chains' own.
    WideRoundRecords records;
    // Counts are 64-bit so that inputs past 2 GiB still give the right ratio; below 2^31 every
    // value equals what 32-bit counting gives.
    int64_t input_tally;
    int64_t best_ratio;
    int64_t next_check;
    int code_ceiling;
    bool block_mode;
    int newline_extra;  // 1 when line feeds count twice
    // The first dictionary code of the block: every code from it up is a string in the table.
    uint32_t first_code;
    // The last frozen round's lookups were predictable: parse with one branchy chain.
    bool single_chain;
    // The filling phase saw very long matches lately: its byte-at-a-time loop, whose branches are
    // then predictable, beats the branch-free one.
    bool long_matches;
    WideLoop loop;
};

// encode_stream for maxbits 13 to 16: header, codes, statistics and the no-gain status.
void encode_wide_stream(WideEncoderState* encoder, uint8_t ext_char);
