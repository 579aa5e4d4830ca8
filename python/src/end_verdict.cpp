// Whether the stream a decoder has just read to its end stops where a writer can stop one, which
// the C interface does not say yet. The format has no end marker, so this is how a stream cut
// short is told from a whole one. The context is the first member of the library's decoder handle.
#include "end_verdict.h"

#include "lzw/decoder.h"
#include "lzw/stream_end.h"

int decoder_end_possible(const morvek_decoder* decoder) {
    const DecoderContext& context = *reinterpret_cast<const DecoderContext*>(decoder);
    return possible_stream_end(observed_stream_end(context.reader)) ? 1 : 0;
}
