// The encoder's context: everything a stream keeps between calls, and the sizes of a call's slice
// and output room. Apart from the calls (lzw/encode/encoder.h), which call the encoding loop: the
// loop (lzw/encode/encode_loop.h) and each dictionary's part of it need the context alone, and
// nothing they include leads back to the calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/stream/code_stream.h"
#include "lzw/encode/run_path.h"
#include "lzw/encode/tables.h"
#include "lzw/encode/wide_encoder.h"

// A call codes at most this much input, so that all it writes fits the room below: at most one
// 12-bit code a byte, a padded group of at most 12 bytes per width change and per reset (a reset
// needs at least 5000 bytes), and the stream's last codes. It codes only while the room left
// holds that much, and output not yet taken stays in front of what it writes.
constexpr size_t encoder_slice = 16 * 1024;
constexpr size_t encoder_slice_output = encoder_slice / 2 * 3 + 512;
// At 13 to 16 bits a code takes up to 2 bytes: padded groups of at most 16 bytes, and a reset at
// most once per slice at 16 bits (it needs some 65,000 codes), at most four at 13.
constexpr size_t wide_encoder_slice = 24 * 1024;
constexpr size_t wide_slice_output = 2 * wide_encoder_slice + 512;
constexpr size_t encoder_room = wide_slice_output + 1024;
static_assert(encoder_room >= encoder_slice_output + 4 && encoder_room >= wide_slice_output + 4,
              "a slice's output fits after the header");
// A call goes on to the next slice only while less output than this waits to be taken.
constexpr size_t encoder_handover = 8 * 1024;

enum EncoderStage : uint8_t {
    encoder_idle,        // no stream begun
    encoder_first_byte,  // header made, the first input byte not yet seen
    encoder_coding,
    encoder_ended,
};

// Everything the encoder keeps: the stream's counters and dictionary, and what lasts from one
// stream to the next (the code writer's group buffer, whose stale bytes pad later groups). A
// context that starts zeroed is ready for its first stream. The tables of 13- to 16-bit streams
// come last (`wide`, about 1 MiB), where a stream of 9 to 12 bits never touches their pages.
struct EncoderContext {
    CodeWriter writer;
    EncoderStage stage;
    bool convert_lines;
    // Counts are 64-bit so that inputs past 2 GiB still give the right ratio, statistics and
    // no-gain decision; below 2^31 every value equals what 32-bit counting gives.
    int64_t input_tally;
    int64_t best_ratio;
    int64_t next_check;
    // The code of key 0 while the 5003-slot table holds it, else -1; its slot there, else -1.
    int32_t key0_code;
    int32_t key0_slot;
    // How many strings were placed since the wipe (codes from the first free one up), and how
    // many of them the fixed table's occupancy bits include.
    int placed_count;
    int probed_count;
    uint32_t match;  // the string matched so far
    bool frozen;     // the dictionary is full
    // Choices of speed alone, carried from call to call: the filling phase saw long matches
    // lately; the frozen phase's last round had predictable lookups.
    bool long_matches;
    bool single_chain;
    size_t taken;     // bytes of output_room the caller has taken
    RunStrings runs;  // the run strings of the byte of the latest run
    alignas(64) EncoderTables tables;
    alignas(64) uint8_t output_room[encoder_room];
    alignas(64) WideEncoderState wide;
};
