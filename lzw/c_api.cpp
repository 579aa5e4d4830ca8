// The C interface (include/morvek.h) over the encoder's and the decoder's contexts: buffers in
// and out, results as values, every argument checked before it is used. Contexts are allocated
// here with the C library's allocator or the caller's, so that a C program links the library
// without the C++ runtime.
#include "morvek.h"

#include "lzw/decode/decoder.h"
#include "lzw/encode/encoder.h"
#include "lzw/stream/stream_end.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct morvek_encoder {
    EncoderContext context;
    morvek_allocator allocator;  // alloc is null for the C library's allocator
    void* block;                 // what the allocator gave, holding this record
};

struct morvek_decoder {
    DecoderContext context;
    size_t shown;  // window bytes shown by the last morvek_decode_view, taken at the next call
    morvek_allocator allocator;
    void* block;
};

namespace {

// Aligned as the context's tables want; the tables are left untouched, so that pages a stream
// never reaches are never brought in. The caller's allocator promises no more than malloc's
// alignment, so the record is placed at the first aligned address of a block that much larger.
template <typename T>
T* allocate(const morvek_allocator* allocator) {
    constexpr size_t align = alignof(T);
    if (allocator == nullptr || allocator->alloc == nullptr) {
        constexpr size_t size = (sizeof(T) + align - 1) / align * align;
        T* record = static_cast<T*>(std::aligned_alloc(align, size));
        if (record == nullptr) return nullptr;
        record->allocator = {nullptr, nullptr, nullptr};
        record->block = record;
        return record;
    }
    if (allocator->free == nullptr) return nullptr;
    void* block = allocator->alloc(allocator->opaque, sizeof(T) + align - 1);
    if (block == nullptr) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + align - 1) & ~uintptr_t{align - 1};
    T* record = reinterpret_cast<T*>(at);
    record->allocator = *allocator;
    record->block = block;
    return record;
}

template <typename T>
void release(T* record) {
    if (record == nullptr) return;
    if (record->allocator.alloc == nullptr)
        std::free(record);
    else
        record->allocator.free(record->allocator.opaque, record->block);
}

// Everything of a context before its tables set to zero, so that a new context reads as defined
// from its first call (counts, damage offsets, stages), and no table page is touched.
template <typename Context, typename Table>
void clear_head(Context& c, const Table& first_table) {
    std::memset(static_cast<void*>(&c), 0,
                static_cast<size_t>(reinterpret_cast<const char*>(&first_table) -
                                    reinterpret_cast<const char*>(&c)));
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

// A buffer the calls may form pointers into: data + size neither wraps nor is too far for a
// pointer difference.
bool sound_span(const void* data, size_t size) {
    if (data == nullptr) return size == 0;
    return size <= static_cast<size_t>(PTRDIFF_MAX) &&
           reinterpret_cast<uintptr_t>(data) <= UINTPTR_MAX - size;
}

bool sound_input(const morvek_input* in) {
    return in != nullptr && sound_span(in->data, in->size) && in->pos <= in->size;
}

bool sound_output(const morvek_output* out) {
    return out != nullptr && sound_span(out->data, out->size) && out->pos <= out->size;
}

// Output written over input not yet read would be read back as input.
bool apart(const morvek_input* in, const morvek_output* out) {
    if (in->size == 0 || out->size == 0) return true;
    const uintptr_t a = reinterpret_cast<uintptr_t>(in->data);
    const uintptr_t b = reinterpret_cast<uintptr_t>(out->data);
    return a + in->size <= b || b + out->size <= a;
}

// The settings record as it was before it had a size field, maxbits first: a caller built then
// passes a width of 9 to 16 where the size now stands, which no size can be.
struct SettingsBeforeSize {
    int maxbits;
    int block_mode;
    int no_header;
    int line_feeds_twice;
    unsigned char saved_char;
};
static_assert(sizeof(morvek_encoder_settings) > largest_read_bits);

// The record's fields as the encoder wants them, or false when they are out of range. Fields are
// read in order and maxbits first, so that a record refused reads no further than its width.
bool read_settings(const morvek_encoder_settings* s, EncoderSettings* wanted) {
    unsigned int size;
    std::memcpy(&size, s, sizeof size);
    SettingsBeforeSize fields;
    if (size >= first_width && size <= largest_read_bits) {
        std::memcpy(&fields, s, sizeof fields);
    } else {
        if (size != 0 && size < sizeof(morvek_encoder_settings)) return false;
        fields.maxbits = s->maxbits;
        if (fields.maxbits < first_width || fields.maxbits > largest_read_bits) return false;
        fields.block_mode = s->block_mode;
        fields.no_header = s->no_header;
        fields.line_feeds_twice = s->line_feeds_twice;
        fields.saved_char = s->saved_char;
    }
    if (fields.maxbits < first_width || fields.maxbits > largest_read_bits) return false;
    *wanted = {static_cast<int16_t>(fields.maxbits), fields.block_mode != 0, fields.no_header != 0,
               fields.line_feeds_twice != 0, fields.saved_char};
    return true;
}

// The bytes the last view showed count as taken once the caller calls again.
void take_shown(morvek_decoder* decoder) {
    decoder_output_taken(decoder->context, decoder->shown);
    decoder->shown = 0;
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

unsigned int morvek_version_number(void) {
    return MORVEK_VERSION_NUMBER;
}

#define MORVEK_TEXT_OF(n) #n
#define MORVEK_VERSION_TEXT(a, b, c) MORVEK_TEXT_OF(a) "." MORVEK_TEXT_OF(b) "." MORVEK_TEXT_OF(c)

const char* morvek_version_string(void) {
    return MORVEK_VERSION_TEXT(MORVEK_VERSION_MAJOR, MORVEK_VERSION_MINOR, MORVEK_VERSION_PATCH);
}

void morvek_encoder_defaults(morvek_encoder_settings* settings) {
    if (settings == nullptr) return;
    settings->size = sizeof *settings;
    settings->maxbits = largest_bits;
    settings->block_mode = 1;
    settings->no_header = 0;
    settings->line_feeds_twice = 0;
    settings->saved_char = 0;
}

morvek_encoder* morvek_encoder_create_with(const morvek_allocator* allocator) {
    morvek_encoder* encoder = allocate<morvek_encoder>(allocator);
    if (encoder != nullptr) {
        clear_head(encoder->context, encoder->context.tables);
        encoder_start_run(encoder->context);
    }
    return encoder;
}

morvek_encoder* morvek_encoder_create(void) {
    return morvek_encoder_create_with(nullptr);
}

void morvek_encoder_free(morvek_encoder* encoder) {
    release(encoder);
}

morvek_result morvek_encode_begin(morvek_encoder* encoder,
                                  const morvek_encoder_settings* settings) {
    if (encoder == nullptr || settings == nullptr) return MORVEK_BAD_PARAMETERS;
    EncoderContext& e = encoder->context;
    EncoderSettings wanted;
    if (!read_settings(settings, &wanted)) return MORVEK_BAD_PARAMETERS;
    // An unfinished stream is given up; the group buffer's bytes stay, as between any streams.
    e.stage = encoder_idle;
    return result_of(encoder_begin_stream(e, wanted));
}

morvek_result morvek_encode(morvek_encoder* encoder, morvek_input* input, morvek_output* output) {
    if (encoder == nullptr || !sound_input(input) || !sound_output(output) || !apart(input, output))
        return MORVEK_BAD_PARAMETERS;
    EncoderContext& e = encoder->context;
    if (e.stage == encoder_idle) return MORVEK_BAD_PARAMETERS;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    for (;;) {
        if (!give_encoder_output(e, output)) return MORVEK_NEEDS_ROOM;
        if (e.stage == encoder_ended) return MORVEK_DONE;
        const uint8_t* next = data + input->pos;
        CodecResult r = encoder_step(e, &next, data + input->size, input->last != 0);
        input->pos = static_cast<size_t>(next - data);
        if (r == codec_needs_input)
            return give_encoder_output(e, output) ? MORVEK_NEEDS_INPUT : MORVEK_NEEDS_ROOM;
        if (r != codec_done && r != codec_needs_room) return result_of(r);
    }
}

void morvek_encoder_counts(const morvek_encoder* encoder, long long* input_count,
                           long long* output_count) {
    if (input_count) *input_count = encoder != nullptr ? encoder->context.input_tally : 0;
    if (output_count) *output_count = encoder != nullptr ? encoder->context.writer.output_tally : 0;
}

morvek_decoder* morvek_decoder_create_with(const morvek_allocator* allocator) {
    morvek_decoder* decoder = allocate<morvek_decoder>(allocator);
    if (decoder != nullptr) {
        clear_head(decoder->context, decoder->context.string_at);
        decoder_start_run(decoder->context);
        decoder->shown = 0;
    }
    return decoder;
}

morvek_decoder* morvek_decoder_create(void) {
    return morvek_decoder_create_with(nullptr);
}

void morvek_decoder_free(morvek_decoder* decoder) {
    release(decoder);
}

morvek_result morvek_decode_begin(morvek_decoder* decoder, int no_header, int maxbits,
                                  int block_mode) {
    if (decoder == nullptr) return MORVEK_BAD_PARAMETERS;
    take_shown(decoder);
    return result_of(
        decoder_begin_stream(decoder->context, no_header != 0, maxbits, block_mode != 0));
}

morvek_result morvek_decode_header(morvek_decoder* decoder, morvek_input* input,
                                   morvek_header* header) {
    if (decoder == nullptr || !sound_input(input)) return MORVEK_BAD_PARAMETERS;
    take_shown(decoder);
    DecoderContext& d = decoder->context;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    const uint8_t* next = data + input->pos;
    CodecResult r = decoder_read_header(d, &next, data + input->size, input->last != 0);
    input->pos = static_cast<size_t>(next - data);
    if (header != nullptr && r != codec_needs_input && r != codec_bad_parameters) {
        header->maxbits = d.reader.params.maxbits;
        header->block_mode = d.reader.params.block_mode != 0;
        header->saved_char = d.header.saved_char;
    }
    return result_of(r);
}

morvek_result morvek_decode(morvek_decoder* decoder, morvek_input* input, morvek_output* output) {
    if (decoder == nullptr || !sound_input(input) || !sound_output(output) || !apart(input, output))
        return MORVEK_BAD_PARAMETERS;
    take_shown(decoder);
    DecoderContext& d = decoder->context;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    for (;;) {
        if (!give_decoder_output(d, output)) return MORVEK_NEEDS_ROOM;
        if (d.stage == decoder_ended) return MORVEK_DONE;
        if (d.stage == decoder_stopped) return MORVEK_DAMAGED;
        const uint8_t* next = data + input->pos;
        CodecResult r = decoder_step(d, &next, data + input->size, input->last != 0);
        input->pos = static_cast<size_t>(next - data);
        if (r == codec_needs_input)
            return give_decoder_output(d, output) ? MORVEK_NEEDS_INPUT : MORVEK_NEEDS_ROOM;
        if (r != codec_done && r != codec_damaged && r != codec_needs_room) return result_of(r);
    }
}

morvek_result morvek_decode_view(morvek_decoder* decoder, morvek_input* input,
                                 const void** data_out, size_t* size) {
    if (decoder == nullptr || !sound_input(input) || data_out == nullptr || size == nullptr)
        return MORVEK_BAD_PARAMETERS;
    DecoderContext& d = decoder->context;
    take_shown(decoder);
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    const uint8_t* next = data + input->pos;
    CodecResult r = decoder_step(d, &next, data + input->size, input->last != 0);
    input->pos = static_cast<size_t>(next - data);
    const uint8_t* view;
    decoder->shown = decoder_output(d, &view);
    *data_out = view;
    *size = decoder->shown;
    return result_of(r);
}

void morvek_decoder_damage(const morvek_decoder* decoder, unsigned long long* stream_offset,
                           unsigned long long* output_offset) {
    if (stream_offset) *stream_offset = decoder != nullptr ? decoder->context.damage_input : 0;
    if (output_offset) *output_offset = decoder != nullptr ? decoder->context.damage_output : 0;
}

int morvek_decoder_cut_short(const morvek_decoder* decoder) {
    if (decoder == nullptr || decoder->context.stage != decoder_ended) return 0;
    return !possible_stream_end(observed_stream_end(decoder->context.reader));
}

const char* morvek_result_text(morvek_result result) {
    // Read as the int it was passed as: a value outside the enumeration may not be loaded as one.
    static_assert(sizeof result == sizeof(int));
    int value;
    std::memcpy(&value, &result, sizeof value);
    switch (value) {
    case MORVEK_DONE: return "done";
    case MORVEK_NEEDS_INPUT: return "needs input";
    case MORVEK_NEEDS_ROOM: return "needs room for output";
    case MORVEK_DAMAGED: return "damaged compressed data";
    case MORVEK_NOT_COMPRESSED: return "not in compressed format";
    case MORVEK_TOO_WIDE: return "compressed with more bits than can be read";
    case MORVEK_BAD_PARAMETERS: return "bad parameters";
    case MORVEK_CUT_SHORT: return "compressed data cut short";
    case MORVEK_NO_MEMORY: return "out of memory";
    }
    return "unknown result";
}

}  // extern "C"
