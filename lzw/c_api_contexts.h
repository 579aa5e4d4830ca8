// The C interface's context records and the checks its calls share, for the calls kept in other
// files (the threaded ones, which need the C++ runtime, apart from the rest).
#pragma once

#include "morvek.h"

#include "lzw/stream/codec_result.h"
#include "lzw/decode/decoder.h"
#include "lzw/encode/encoder.h"

struct morvek_encoder {
    EncoderContext context;
    EncoderSettings settings;    // the stream's, as morvek_encode_begin took them
    morvek_allocator allocator;  // alloc is null for the C library's allocator
    void* block;                 // what the allocator gave, holding this record
};

struct morvek_decoder {
    DecoderContext context;
    size_t shown;  // window bytes shown by the last morvek_decode_view, taken at the next call
    morvek_allocator allocator;
    void* block;
};

morvek_result result_of(CodecResult r);
// A buffer as morvek.h allows it.
bool sound_input(const morvek_input* in);
// Both buffers sound, and apart.
bool sound_buffers(const morvek_input* in, const morvek_output* out);
