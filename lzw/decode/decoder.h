// The LZW decoder: a context the caller owns, and the calls that turn compressed streams back into
// bytes. Input comes in pieces of any size; the expanded bytes are written into the context's own
// window, where the decoder finds the strings it copies, and wait there until the caller takes
// them (a caller that hands them straight on never copies them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/stream/code_stream.h"
#include "lzw/stream/codec_result.h"
#include "lzw/stream/stream_header.h"

// The string tables are sized for the widest codes a stream may use (16 bits, 65,536 entries).
constexpr int decoder_entries = 1 << 16;
// The longest string a valid stream can define is shorter than its dictionary; a chain longer
// than that is a loop.
constexpr int decoder_stack_size = decoder_entries;
// The window: expanded bytes not yet taken, and the recent ones that later codes copy from.
constexpr size_t decoder_window = 1 << 20;

enum DecoderStage : uint8_t {
    decoder_idle,    // no stream begun
    decoder_header,  // the header is being read
    decoder_first_code,
    decoder_coding,
    decoder_after_reset,  // a reset code was read; the code after it is still to come
    decoder_ended,
    decoder_stopped,  // the stream was found damaged
};

// Everything the decoder keeps: the reader (whose read_buffer lasts from one stream to the next),
// the loop's place between calls, the string tables and the window. A context that starts zeroed
// is ready for its first stream. Each table is page-aligned, one array per field: a stream touches
// only the entries below its span (the codes its widths can carry), so a 12-bit stream never
// brings the pages of the wider part into memory, and a sanitizer sees an overrun of any one.
struct DecoderContext {
    CodeReader reader;
    DecoderStage stage;
    bool no_header;
    uint8_t header_count;
    uint8_t header_bytes[longest_header];
    StreamHeader header;
    int32_t next_code;
    int32_t prev_code;
    int32_t held_code;          // a code read whose expansion waits for room, or -1
    const uint8_t* prev_start;  // where the previous code's string was written
    int32_t group[8];           // codes taken ahead from the group being read
    uint8_t group_next;
    size_t taken;      // window bytes the caller has taken
    size_t made;       // window bytes written
    uint64_t dropped;  // bytes of the stream moved out of the window's front
    // Where damage was found: the stream offset of the group holding the code, and how many bytes
    // had been expanded before it.
    uint64_t damage_input;
    uint64_t damage_output;
    // For a recovering reader (lzw/decode/recover_stream), kept only at the rare steps (a segment's
    // start, damage). strict and trust_distance are the caller's, set after decoder_begin_stream.
    bool strict;              // a code above the entry being defined is damage
    uint64_t trust_distance;  // bytes a segment must run cleanly to count as sound
    uint64_t segment_input;   // stream offset of the current segment's first group
    uint64_t segment_output;  // bytes expanded before it
    uint64_t trusted_input;   // the latest segment start followed by trust_distance clean bytes
    uint64_t trusted_output;  //   (or the first), and the bytes expanded before it
    // The first code of a segment that a strict reader cannot take is read as plain reading takes
    // it: while the segment goes on, where that segment began and the bytes expanded before the
    // code; and the stretch so read through to the segment's end, which the caller has still to
    // take. The decoder stops at the end of each such stretch (codec_needs_room), so that what it
    // reports never depends on how its input was split.
    bool doubt_open;
    uint64_t doubt_input;
    uint64_t doubt_output;
    struct KeptStretch {
        uint64_t input_from, output_from, input_to, output_to;
    } kept;
    bool has_kept;
    // Where each string was last written: in the window, or for a byte value in a fixed table of
    // all 256; null once it has scrolled out of the window.
    alignas(4096) const uint8_t* string_at[decoder_entries];
    // For a code >= 256, the code of its string without the last byte.
    alignas(4096) uint16_t prefix_table[decoder_entries];
    // Length of the code's string when its chain is known to be sound (every link defined in this
    // block, each below the one before); 0 when it must be walked with every check. A valid string
    // is at most 65,281 bytes long, so 16 bits hold it.
    alignas(4096) uint16_t string_length[decoder_entries];
    // The last byte of the code's string; for 0-255 the byte itself.
    alignas(4096) uint8_t suffix_table[decoder_entries];
    // Room for the last byte past a full stack.
    alignas(4096) uint8_t expand_stack[decoder_stack_size + 16];
    alignas(4096) uint8_t window[decoder_window];
};

// Puts the context to the state of a fresh one (a zeroed context already is).
void decoder_start_run(DecoderContext& d);
// Begins a stream. With a header, its parameters come from it; without, from maxbits (9 to
// largest_read_bits) and block_mode. Output of an earlier stream not yet taken is dropped.
CodecResult decoder_begin_stream(DecoderContext& d, bool no_header, int maxbits, bool block_mode);
// Reads the header alone from *next on (moving *next past it), so that the caller can look at it
// (d.header, d.reader.params) before any byte is expanded: codec_done once it is read,
// codec_needs_input, or the reason it is refused. A stream without a header has nothing to read.
CodecResult decoder_read_header(DecoderContext& d, const uint8_t** next, const uint8_t* end,
                                bool last);
// Reads the header if still due, then expands from *next on, moving *next past what it took. With
// last, end is the end of the stream. Returns codec_done at the end of the data, codec_needs_input
// when all input given was taken, codec_needs_room when the window is full of bytes not yet taken,
// codec_damaged (what came before is there to take; damage_input and damage_output say where), or
// a header's refusal. A recovering reader also returns codec_needs_room once it has kept a stretch
// read through (has_kept): the caller takes it, and the output before it, then calls again.
CodecResult decoder_step(DecoderContext& d, const uint8_t** next, const uint8_t* end, bool last);
// For a recovering reader: the segment read on past its first doubtful code ends at input_to
// (stream offset), output_to bytes expanded; it becomes the kept stretch, which the caller has
// taken (has_kept false).
void decoder_keep_doubt(DecoderContext& d, uint64_t input_to, uint64_t output_to);
// The expanded bytes waiting to be taken, and the caller taking n bytes of them.
inline size_t decoder_output(const DecoderContext& d, const uint8_t** data) {
    *data = d.window + d.taken;
    return d.made - d.taken;
}
inline void decoder_output_taken(DecoderContext& d, size_t n) {
    d.taken += n;
}
