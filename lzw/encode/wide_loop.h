// The encoder's calls into the encoding loop over the 13- to 16-bit dictionary
// (lzw/encode/wide_loop.cpp); the dictionary's record itself is lzw/encode/wide_encoder.h.
#pragma once

#include <cstdint>

struct EncoderContext;

// A wide stream's dictionary at its start: empty, with the block's first code.
void wide_begin_dictionary(EncoderContext& e);
// Codes [p, end) of a 13- to 16-bit stream whose first byte has been taken (the context's `match`),
// and returns where it stopped: end, or with more input after end (`cut`) the start of a frozen
// round that end would cut short.
const uint8_t* code_wide_bytes(EncoderContext& e, const uint8_t* p, const uint8_t* end, bool cut);
