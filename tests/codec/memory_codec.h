// In-process test helpers: whole streams compressed or expanded between memory buffers through the
// codec's contexts, as a run of the command does: one context per direction, kept from stream to
// stream, so that later streams meet what earlier ones left in the code channel's buffers.
#pragma once

#include "lzw/decode/decoder.h"
#include "lzw/encode/encoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace memory_codec {

using Bytes = std::vector<uint8_t>;

struct Expanded {
    Bytes bytes;
    int result;  // codec_done or codec_damaged; -1 when the header was refused
};

// The contexts the helpers below use.
EncoderContext& encoder();
DecoderContext& decoder();

// Compresses input through e, giving it at most in_chunk bytes and taking at most out_chunk bytes
// of output at a time.
Bytes compress_with(EncoderContext& e, const Bytes& input, const EncoderSettings& settings,
                    size_t in_chunk = SIZE_MAX, size_t out_chunk = SIZE_MAX);
// Compresses input with a header, at maxbits, with or without block mode, as the first stream of a
// run (a fresh encoder).
Bytes compress(const Bytes& input, int maxbits, bool block_mode);
// Expands stream through d in pieces, as compress_with gives and takes them. With no_header the
// stream is code data of maxbits and block_mode.
Expanded expand_with(DecoderContext& d, const Bytes& stream, size_t in_chunk = SIZE_MAX,
                     size_t out_chunk = SIZE_MAX, bool no_header = false, int maxbits = 0,
                     bool block_mode = true);
// Tests the header and expands the stream, as a later stream of a run: the reader's buffer keeps
// what earlier streams left in it.
Expanded expand(const Bytes& stream);

}  // namespace memory_codec
