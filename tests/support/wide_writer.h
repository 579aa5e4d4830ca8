// A writer of compressed streams at any width from 9 to 16 bits, for tests and the benchmark:
// morvek itself writes at most 12. It keeps a plain dictionary (a map from prefix code and byte to
// code) instead of morvek's hash table, and follows the format's width schedule, group padding,
// reset code and ratio checks, so that block-mode streams reset at every width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WideWriter {
    // The group buffer outlives each stream, as a writer's run does: the padding of a group that
    // ends early is whatever earlier groups left there.
    uint8_t group_buffer[16] = {};
    // Reset codes written so far, so that a test can see its input reach them.
    int resets = 0;
};

struct WideOptions {
    int maxbits = 16;
    bool block_mode = true;
    bool header = true;
    // Conversion mode's counting: each line feed after the first byte adds 2 to the input tally,
    // which moves the ratio checks (the caller gives the bytes as text mode delivers them).
    bool convert_lines = false;
};

// The whole stream for data: header (unless options.header is false) and code data.
std::string wide_compress(WideWriter& writer, const std::string& data, const WideOptions& options);

// The same in pieces, for inputs too large to hold: wide_begin writes the header to out, each
// wide_feed appends the codes the next piece of input completes (the caller may take out's bytes
// away between calls), wide_end writes the last code and the last group and frees the encoder.
struct WideEncoder;
WideEncoder* wide_begin(WideWriter& writer, const WideOptions& options, std::string* out);
void wide_feed(WideEncoder* encoder, const uint8_t* data, size_t size);
void wide_end(WideEncoder* encoder);

// Packs a given code sequence the way a writer would, without a header: groups of eight codes at
// the width the schedule gives (a reset code 256 in block mode ends its group and goes back to 9
// bits; every other code stands for an entry made after it). A group that ends early is padded to
// its full width with pad_byte, or with the buffer's stale bytes when pad_byte is negative.
std::string pack_codes(const std::vector<int>& codes, int maxbits, bool block_mode,
                       int pad_byte = 0xFF);
