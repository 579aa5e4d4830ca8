// The read-code-write loops around the codec: input from the run's input stream into the run's
// codec context, its output handed to the run's output stream as soon as it is made, the first
// failed write ending the run.
#pragma once

#include "driver/input_refill.h"
#include "driver/run.h"
#include "lzw/stream/codec_result.h"
#include "lzw/stream/stream_header.h"

#include <cstdint>

enum DecodeResult {
    decode_complete,
    decode_damaged,  // the codes name strings no valid stream can name
};

// Compresses the current input (with parts, every part in turn) to its end into one stream on the
// current output, with ext_char saved in the header (0 for none). Writes the statistics when
// asked; sets the run's status to 2 when the output came out larger than the input.
void compress_current_input(Run& run, uint8_t ext_char, const InputParts* parts = nullptr);
// Reads and tests the header of a stream on the current input (for a stream that has one).
HeaderVerdict read_input_header(Run& run, StreamHeader* header);
// The width the header just read declares.
int input_header_bits(const Run& run);
// Expands the stream on the current input (its header read, or none) to the current output.
// Returns decode_damaged when the codes turned out damaged (what came before is written).
DecodeResult expand_current_input(Run& run);
// The run's decoder, for the recovering loop (driver/recover_loop).
struct DecoderContext;
DecoderContext& input_decoder(Run& run);
enum DecodeGoal {
    decode_header,      // the header alone
    decode_stream,      // the stream to its end or to damage
    decode_recovering,  // as decode_stream, and back as soon as a stretch read through is kept
};
// The read-code-write loop of every expansion: runs d over the current input, its output handed
// over as it comes, until it returns anything but a wish for input or room (codec_needs_input
// when decode_recovering stops it for a stretch read through).
CodecResult run_decoder(Run& run, DecoderContext& d, DecodeGoal goal);
// Hands the bytes d has expanded to the current output at once: the first failed write ends the
// run.
void hand_over_output(Run& run, DecoderContext& d);
// Whether the stream expand_current_input just read to its end ends where a writer can end one.
bool input_end_possible(const Run& run);
// Prints num/den as a signed percentage with two decimals, e.g. "53.21%" or "-200.00%".
void show_percentage(Run& run, int64_t num, int64_t den);
