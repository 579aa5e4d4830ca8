// Code data expanded by the single decoder and by the threaded engine, for the tests and the fuzz
// target that hold the two to the same result.
#pragma once

#include "lzw/stream/codec_result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ParallelExpander;

struct ExpansionSeen {
    std::vector<uint8_t> out;
    CodecResult result;   // codec_done or codec_damaged
    bool end_possible;    // the data ends where a writer can end a stream
    uint8_t buffer_byte;  // read_buffer[1], which a later stream's one-byte read meets
};

// Code data of maxbits through a fresh single decoder, as the first stream of a run.
ExpansionSeen expand_serially(const std::vector<uint8_t>& code, int maxbits,
                              bool block_mode = true);
// The same through px, the input given in reads of `piece` bytes (0: the workers read their
// chunks at offsets).
ExpansionSeen expand_in_parallel(ParallelExpander* px, const std::vector<uint8_t>& code,
                                 int maxbits, size_t piece, bool block_mode = true);
// nullptr when the two agree, else what differs.
const char* expansion_difference(const ExpansionSeen& want, const ExpansionSeen& got);
