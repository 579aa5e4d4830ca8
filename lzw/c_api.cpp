// The C interface (include/morvek.h) over the encoder's and the decoder's contexts: buffers in
// and out, results as values. Contexts are allocated here with the C library's allocator alone,
// so that a C program links the library without the C++ runtime.
#include "morvek.h"

#include "lzw/decoder.h"
#include "lzw/encoder.h"

#include <cstdlib>
#include <cstring>

// The context sits inside the handle, so one allocation and one free cover both. No constructor or
// destructor runs on it: a member that needed either would never get it.
struct morvek_encoder {
    EncoderContext context;
};

struct morvek_decoder {
    DecoderContext context;
    size_t shown;  // window bytes shown by the last morvek_decode_view, taken at the next call
};

namespace {

// Aligned as the context's tables want; the memory is left untouched, so that pages a stream never
// reaches are never brought in.
template <typename T>
T* allocate() {
    // aligned_alloc wants a size that is a multiple of the alignment. With alignment 64, a size of
    // 100 would become 128; sizeof is already such a multiple, so the rounding leaves it as it is.
    constexpr size_t align = alignof(T);
    constexpr size_t size = (sizeof(T) + align - 1) / align * align;
    return static_cast<T*>(std::aligned_alloc(align, size));
}

// Mapped name by name, so the two enums need not share their numbering. A value outside
// CodecResult falls through to the last return.
morvek_result result_of(CodecResult r) {
    switch (r) {
    case codec_done: return MORVEK_DONE;
    case codec_needs_input: return MORVEK_NEEDS_INPUT;
    case codec_needs_room: return MORVEK_NEEDS_ROOM;
    case codec_damaged: return MORVEK_DAMAGED;
    case codec_not_compressed: return MORVEK_NOT_COMPRESSED;
    case codec_too_wide: return MORVEK_TOO_WIDE;
    case codec_bad_parameters: return MORVEK_BAD_PARAMETERS;
    }
    return MORVEK_BAD_PARAMETERS;
}

// A null data pointer is accepted only with size 0. Keeping pos within size matters because the
// callers form pointers from both; pos equal to size just means no bytes are left.
bool sound_input(const morvek_input* in) {
    return in != nullptr && (in->data != nullptr || in->size == 0) && in->pos <= in->size;
}

// With pos past size, the unsigned size - pos in the give functions would wrap to a huge room.
bool sound_output(const morvek_output* out) {
    return out != nullptr && (out->data != nullptr || out->size == 0) && out->pos <= out->size;
}

// Copies what waits into the room; true when nothing is left waiting.
bool give_encoder_output(EncoderContext& e, morvek_output* out) {
    const uint8_t* data;
    size_t n = encoder_output(e, &data);
    size_t room = out->size - out->pos;
    // With 10 bytes waiting and room for 4, 4 are copied, pos moves by 4, 6 stay waiting and the
    // result is false. With nothing waiting the result is true even when the room is 0.
    size_t take = n < room ? n : room;
    // An output of size 0 may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (take != 0) std::memcpy(static_cast<uint8_t*>(out->data) + out->pos, data, take);
    out->pos += take;
    encoder_output_taken(e, take);
    return take == n;
}

bool give_decoder_output(DecoderContext& d, morvek_output* out) {
    const uint8_t* data;
    size_t n = decoder_output(d, &data);
    size_t room = out->size - out->pos;
    size_t take = n < room ? n : room;
    if (take != 0) std::memcpy(static_cast<uint8_t*>(out->data) + out->pos, data, take);
    out->pos += take;
    // The decoder can empty its full window only once everything in it is marked as taken, so this
    // count is what lets a held code go on.
    decoder_output_taken(d, take);
    return take == n;
}

}  // namespace

extern "C" {

void morvek_encoder_defaults(morvek_encoder_settings* settings) {
    settings->maxbits = largest_bits;
    settings->block_mode = 1;
    settings->no_header = 0;
    settings->line_feeds_twice = 0;
    settings->saved_char = 0;
}

morvek_encoder* morvek_encoder_create(void) {
    morvek_encoder* encoder = allocate<morvek_encoder>();
    // The memory arrives uninitialised, so the context is started before the handle is given out.
    if (encoder != nullptr) encoder_start_run(encoder->context);
    return encoder;
}

void morvek_encoder_free(morvek_encoder* encoder) {
    std::free(encoder);
}

morvek_result morvek_encode_begin(morvek_encoder* encoder,
                                  const morvek_encoder_settings* settings) {
    if (encoder == nullptr || settings == nullptr) return MORVEK_BAD_PARAMETERS;
    EncoderContext& e = encoder->context;
    // Widths 9 to 16 pass. A refusal here comes before the stage is changed, so a stream under way
    // is left as it was.
    if (settings->maxbits < first_width || settings->maxbits > largest_read_bits)
        return MORVEK_BAD_PARAMETERS;
    // An unfinished stream is given up; the group buffer's bytes stay, as between any streams.
    e.stage = encoder_idle;
    const EncoderSettings wanted = {static_cast<int16_t>(settings->maxbits),
                                    settings->block_mode != 0, settings->no_header != 0,
                                    settings->line_feeds_twice != 0, settings->saved_char};
    return result_of(encoder_begin_stream(e, wanted));
}

morvek_result morvek_encode(morvek_encoder* encoder, morvek_input* input, morvek_output* output) {
    if (encoder == nullptr || !sound_input(input) || !sound_output(output))
        return MORVEK_BAD_PARAMETERS;
    EncoderContext& e = encoder->context;
    if (e.stage == encoder_idle) return MORVEK_BAD_PARAMETERS;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    for (;;) {
        // Waiting output goes out before each step. If it does not fit, the call returns with the
        // remaining input untouched, and the next call resumes here.
        if (!give_encoder_output(e, output)) return MORVEK_NEEDS_ROOM;
        // Tested only after the output has gone out, so MORVEK_DONE also means that the last byte
        // was delivered.
        if (e.stage == encoder_ended) return MORVEK_DONE;
        const uint8_t* next = data + input->pos;
        CodecResult r = encoder_step(e, &next, data + input->size, input->last != 0);
        // Stored before the result is looked at, so that each return below leaves pos at the first
        // byte not taken.
        input->pos = static_cast<size_t>(next - data);
        // Output that does not fit outranks the wish for input: the caller must make room first.
        if (r == codec_needs_input)
            return give_encoder_output(e, output) ? MORVEK_NEEDS_INPUT : MORVEK_NEEDS_ROOM;
        if (r != codec_done && r != codec_needs_room) return result_of(r);
    }
}

// Either count may be skipped with a null pointer, but the encoder must exist. The output count
// grows as bytes are produced, so it can run ahead of what has been copied out.
void morvek_encoder_counts(const morvek_encoder* encoder, long long* input_count,
                           long long* output_count) {
    if (input_count) *input_count = encoder->context.input_tally;
    if (output_count) *output_count = encoder->context.writer.output_tally;
}

morvek_decoder* morvek_decoder_create(void) {
    morvek_decoder* decoder = allocate<morvek_decoder>();
    if (decoder != nullptr) {
        decoder_start_run(decoder->context);
        // This field lies outside the context, so decoder_start_run does not set it.
        decoder->shown = 0;
    }
    return decoder;
}

void morvek_decoder_free(morvek_decoder* decoder) {
    std::free(decoder);
}

// The width and block mode given here count only with no_header; otherwise the stream's header
// supplies them.
morvek_result morvek_decode_begin(morvek_decoder* decoder, int no_header, int maxbits,
                                  int block_mode) {
    if (decoder == nullptr) return MORVEK_BAD_PARAMETERS;
    // The new stream starts with an empty window, so a count left from the old one would mark
    // bytes as taken that were never made.
    decoder->shown = 0;
    return result_of(
        decoder_begin_stream(decoder->context, no_header != 0, maxbits, block_mode != 0));
}

// An optional step: decoder_step reads the header itself if it is still due. Once the header has
// been read, this returns done and takes no input.
morvek_result morvek_decode_header(morvek_decoder* decoder, morvek_input* input,
                                   morvek_header* header) {
    if (decoder == nullptr || !sound_input(input)) return MORVEK_BAD_PARAMETERS;
    DecoderContext& d = decoder->context;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    const uint8_t* next = data + input->pos;
    CodecResult r = decoder_read_header(d, &next, data + input->size, input->last != 0);
    input->pos = static_cast<size_t>(next - data);
    // Filled in for a refused header too, but left alone while header bytes are missing or no
    // stream has begun.
    if (header != nullptr && r != codec_needs_input && r != codec_bad_parameters) {
        header->maxbits = d.reader.params.maxbits;
        // The reader holds the header's flag value here; the caller gets plain 0 or 1.
        header->block_mode = d.reader.params.block_mode != 0;
        header->saved_char = d.header.saved_char;
    }
    return result_of(r);
}

morvek_result morvek_decode(morvek_decoder* decoder, morvek_input* input, morvek_output* output) {
    if (decoder == nullptr || !sound_input(input) || !sound_output(output))
        return MORVEK_BAD_PARAMETERS;
    DecoderContext& d = decoder->context;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    for (;;) {
        if (!give_decoder_output(d, output)) return MORVEK_NEEDS_ROOM;
        if (d.stage == decoder_ended) return MORVEK_DONE;
        // Reached only when the output made before the damage has been delivered. Later calls on
        // this stream report the damage again.
        if (d.stage == decoder_stopped) return MORVEK_DAMAGED;
        const uint8_t* next = data + input->pos;
        CodecResult r = decoder_step(d, &next, data + input->size, input->last != 0);
        input->pos = static_cast<size_t>(next - data);
        if (r == codec_needs_input)
            return give_decoder_output(d, output) ? MORVEK_NEEDS_INPUT : MORVEK_NEEDS_ROOM;
        // These three go round again so that waiting output leaves first. Done and damaged then
        // return through the stage tests above, and a code held for lack of room is retried once
        // the window has been taken.
        if (r != codec_done && r != codec_damaged && r != codec_needs_room) return result_of(r);
    }
}

// Hands out a pointer into the decoder's window instead of copying, one step per call. Needs room
// here asks for no buffer: the caller uses the view and calls again.
morvek_result morvek_decode_view(morvek_decoder* decoder, morvek_input* input,
                                 const void** data_out, size_t* size) {
    if (decoder == nullptr || !sound_input(input) || data_out == nullptr || size == nullptr)
        return MORVEK_BAD_PARAMETERS;
    DecoderContext& d = decoder->context;
    // The last view is given up only now, because the step below may move the window's contents.
    // The pointer from the previous call must not be used after this.
    decoder_output_taken(d, decoder->shown);
    decoder->shown = 0;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    const uint8_t* next = data + input->pos;
    CodecResult r = decoder_step(d, &next, data + input->size, input->last != 0);
    input->pos = static_cast<size_t>(next - data);
    const uint8_t* view;
    // Set whatever the step returned, so bytes made before damage or before the input ran out are
    // still shown.
    decoder->shown = decoder_output(d, &view);
    *data_out = view;
    *size = decoder->shown;
    return result_of(r);
}

// Both are 0 from the start of a stream until damage is found. The stream offset is where the
// group with the bad code begins: without a header, damage in the second 9-byte group gives 18 - 9
// = 9. The output offset counts the bytes produced before it.
void morvek_decoder_damage(const morvek_decoder* decoder, unsigned long long* stream_offset,
                           unsigned long long* output_offset) {
    if (stream_offset) *stream_offset = decoder->context.damage_input;
    if (output_offset) *output_offset = decoder->context.damage_output;
}

// The texts are string literals, so the caller must not free them. A C caller can pass a number
// outside the enum, which gets the last text.
const char* morvek_result_text(morvek_result result) {
    switch (result) {
    case MORVEK_DONE: return "done";
    case MORVEK_NEEDS_INPUT: return "needs input";
    case MORVEK_NEEDS_ROOM: return "needs room for output";
    case MORVEK_DAMAGED: return "damaged compressed data";
    case MORVEK_NOT_COMPRESSED: return "not in compressed format";
    case MORVEK_TOO_WIDE: return "compressed with more bits than can be read";
    case MORVEK_BAD_PARAMETERS: return "bad parameters";
    }
    return "unknown result";
}

}  // extern "C"
