// The C interface's whole-stream calls with an output procedure (morvek_decode_all,
// morvek_encode_all): the codec's threaded engines over the caller's buffer, with the calling
// thread's serial loop wherever threads cannot give the single decoder's result. Kept out of lzw/
// because it starts threads by the platform layer's core count and signal mask, and in an object
// of its own, since it needs the C++ runtime that the other calls do without.
#include "lzw/c_api_contexts.h"
#include "lzw/encode/parallel_compress.h"
#include "lzw/decode/parallel_expand.h"
#include "platform/cores.h"
#include "platform/thread_signals.h"

#include <cstring>

namespace {

// The threads wanted, held to the cores the process may run on and to the work units there are.
int thread_count(int threads, uint64_t units) {
    const int cores = usable_cores();
    int n = threads == 0 || threads > cores ? cores : threads;
    if (units < static_cast<uint64_t>(n)) n = static_cast<int>(units);
    return n < 1 ? 1 : n;
}

// What the engines' procedures are given: the caller's input (all of it at once) and its writer.
struct CallIo {
    const uint8_t* data;
    size_t size;
    bool read;
    morvek_write_fn write;
    void* user;
};

size_t read_whole(void* context, const uint8_t** data) {
    CallIo& io = *static_cast<CallIo*>(context);
    if (io.read) return 0;
    io.read = true;
    *data = io.data;
    return io.size;
}

size_t read_whole_at(void* context, uint64_t offset, uint8_t* dst, size_t n) {
    const CallIo& io = *static_cast<const CallIo*>(context);
    if (offset >= io.size) return 0;
    if (n > io.size - offset) n = static_cast<size_t>(io.size - offset);
    std::memcpy(dst, io.data + offset, n);
    return n;
}

bool write_out(void* context, const uint8_t* data, size_t n) {
    const CallIo& io = *static_cast<const CallIo*>(context);
    return io.write(io.user, data, n) != 0;
}

// The workers take no signal: the caller's handlers and sigwait threads stay the ones that see
// them.
void* start_expander(void* threads) {
    return parallel_expander_start(*static_cast<int*>(threads), 0);
}
void* start_compressor(void* threads) {
    return parallel_compressor_start(*static_cast<int*>(threads), 0);
}

// Nothing of the code data read yet: the engine can begin where the input stands.
bool at_code_data_start(const DecoderContext& d) {
    if (d.stage == decoder_header) return true;
    const uint64_t header = d.no_header ? 0 : d.header_count;
    return d.stage == decoder_first_code && d.made == 0 && d.dropped == 0 &&
           d.reader.consumed == header && d.reader.staged_count == 0;
}

// The calling thread's loop: each piece the decoder expands is written straight from its window.
morvek_result decode_here(morvek_decoder* decoder, morvek_input* input, morvek_write_fn write,
                          void* user) {
    for (;;) {
        const void* view;
        size_t shown;
        const morvek_result r = morvek_decode_view(decoder, input, &view, &shown);
        if (shown != 0 && write(user, view, shown) == 0) {
            decoder->context.stage = decoder_idle;
            return MORVEK_NEEDS_ROOM;
        }
        if (r != MORVEK_NEEDS_ROOM) return r;
    }
}

// The same for the encoder: what waits in its room is written, then it codes on.
morvek_result encode_here(morvek_encoder* encoder, morvek_input* input, morvek_write_fn write,
                          void* user) {
    EncoderContext& e = encoder->context;
    const uint8_t* const data = static_cast<const uint8_t*>(input->data);
    for (;;) {
        const uint8_t* waiting;
        const size_t n = encoder_output(e, &waiting);
        if (n != 0 && write(user, waiting, n) == 0) {
            e.stage = encoder_idle;
            return MORVEK_NEEDS_ROOM;
        }
        encoder_output_taken(e, n);
        if (e.stage == encoder_ended) return MORVEK_DONE;
        const uint8_t* next = data + input->pos;
        const CodecResult r = encoder_step(e, &next, data + input->size, true);
        input->pos = static_cast<size_t>(next - data);
        if (r != codec_done && r != codec_needs_room && r != codec_needs_input) return result_of(r);
    }
}

int count_only(void*, const void*, size_t) {
    return 1;
}

bool sound_call(const morvek_input* input, int threads, morvek_write_fn write) {
    return sound_input(input) && input->last != 0 && threads >= 0 && write != nullptr;
}

}  // namespace

extern "C" {

morvek_result morvek_decode_all(morvek_decoder* decoder, morvek_input* input, int threads,
                                morvek_write_fn write, void* user) {
    if (decoder == nullptr || !sound_call(input, threads, write)) return MORVEK_BAD_PARAMETERS;
    DecoderContext& d = decoder->context;
    if (threads == 1 || !at_code_data_start(d)) return decode_here(decoder, input, write, user);
    const morvek_result r = morvek_decode_header(decoder, input, nullptr);
    if (r != MORVEK_DONE) return r;
    const uint8_t* const code_data = static_cast<const uint8_t*>(input->data) + input->pos;
    const size_t code_bytes = input->size - input->pos;
    int n = thread_count(threads, code_bytes / parallel_chunk_bytes(d.reader.params.maxbits) + 1);
    ParallelExpander* px =
        n > 1 ? static_cast<ParallelExpander*>(call_with_signals_blocked(start_expander, &n))
              : nullptr;
    if (px == nullptr) return decode_here(decoder, input, write, user);
    CallIo io = {code_data, code_bytes, false, write, user};
    const ParallelOutcome outcome =
        parallel_expand(px, d.reader.params, d.reader, {read_whole, write_out, &io, read_whole_at});
    parallel_expander_stop(px);
    if (outcome.result == codec_needs_room) {
        d.stage = decoder_idle;
        return MORVEK_NEEDS_ROOM;
    }
    if (outcome.result == codec_damaged) {
        // Where the damage lies, as the single decoder tells it: the engine left the decoder as
        // the header left it, and it reads the code data again, its bytes (written already) only
        // counted.
        return decode_here(decoder, input, count_only, nullptr);
    }
    const StreamParams params = d.reader.params;
    d.reader = outcome.end_reader;
    d.reader.params = params;
    d.stage = outcome.end_stage;
    input->pos = input->size;
    return MORVEK_DONE;
}

morvek_result morvek_encode_all(morvek_encoder* encoder, morvek_input* input, int threads,
                                morvek_write_fn write, void* user) {
    if (encoder == nullptr || !sound_call(input, threads, write)) return MORVEK_BAD_PARAMETERS;
    EncoderContext& e = encoder->context;
    if (e.stage == encoder_idle) return MORVEK_BAD_PARAMETERS;
    if (threads == 1 || !encoder->settings.block_mode)
        return encode_here(encoder, input, write, user);
    const uint8_t* waiting;
    if (e.stage != encoder_first_byte || e.taken != 0) return MORVEK_BAD_PARAMETERS;
    const size_t size = input->size - input->pos;
    int n = thread_count(threads, size / compress_piece_bytes + 1);
    ParallelCompressor* pc =
        static_cast<ParallelCompressor*>(call_with_signals_blocked(start_compressor, &n));
    if (pc == nullptr) return encode_here(encoder, input, write, user);
    CallIo io = {static_cast<const uint8_t*>(input->data) + input->pos, size, false, write, user};
    const CompressOutcome outcome =
        parallel_compress(pc, encoder->settings, {read_whole, write_out, &io, nullptr});
    parallel_compressor_stop(pc);
    // The pieces carry their own header: the one the encoder made waits unwritten.
    encoder_output_taken(e, encoder_output(e, &waiting));
    if (!outcome.written) {
        e.stage = encoder_idle;
        return MORVEK_NEEDS_ROOM;
    }
    input->pos = input->size;
    e.input_tally = outcome.input_tally;
    e.writer.output_tally = outcome.output_tally;
    e.stage = encoder_ended;
    return MORVEK_DONE;
}

}  // extern "C"
