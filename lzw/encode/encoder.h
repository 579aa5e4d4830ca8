// The LZW encoder: a context the caller owns, and the calls that turn input into one compressed
// stream after another. Input comes in pieces of any size; the output of each call waits in the
// context's own room until the caller takes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/stream/codec_result.h"
#include "lzw/encode/encoder_context.h"

struct EncoderSettings {
    int16_t maxbits;     // 9 to largest_read_bits
    bool block_mode;     // dictionary resets allowed
    bool no_header;      // the stream is the code data alone
    bool convert_lines;  // each line feed counts as two input bytes (the input was text-mode read)
    uint8_t ext_char;    // the saved extension character for the header, 0 for none
};

// Puts the context to the state of a fresh one (a zeroed context already is).
void encoder_start_run(EncoderContext& e);
// Begins a stream: checks the settings and makes the header. Any stream before it must be ended.
CodecResult encoder_begin_stream(EncoderContext& e, const EncoderSettings& settings);
// Codes input from *next on (up to end, as much as the room can take, and no further slice once
// encoder_handover bytes of output wait) and moves *next past what it took. With last, end is the
// end of the stream's input, and the stream is ended once it is all taken. Returns codec_done
// once the stream has ended, codec_needs_input when all input given was taken, codec_needs_room
// when input is left (or the output waiting leaves too little room, so that nothing was coded);
// the output made waits in the context (encoder_output) until taken.
CodecResult encoder_step(EncoderContext& e, const uint8_t** next, const uint8_t* end, bool last);
// The output waiting to be taken, and the caller taking n bytes of it.
inline size_t encoder_output(const EncoderContext& e, const uint8_t** data) {
    *data = e.output_room + e.taken;
    return static_cast<size_t>(e.writer.next - (e.output_room + e.taken));
}
inline void encoder_output_taken(EncoderContext& e, size_t n) {
    e.taken += n;
}
