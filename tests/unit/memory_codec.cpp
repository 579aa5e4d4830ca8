// In-process compression and expansion between memory buffers, for the unit tests.
#include "tests/unit/memory_codec.h"

#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/decoder.h"
#include "lzw/encoder.h"
#include "lzw/stream_header.h"
#include "platform/stream.h"

namespace memory_codec {

namespace {

// Large enough for every stream and expansion the tests make; taken once.
std::vector<uint8_t>& sink() {
    static std::vector<uint8_t> buffer(64 << 20);
    return buffer;
}

// Copies the first mem_out_len bytes out, because the next compress or expand binds the same
// buffer again.
Bytes delivered() {
    return Bytes(sink().begin(), sink().begin() + static_cast<std::ptrdiff_t>(current_output.mem_out_len));
}

}  // namespace

Bytes compress(const Bytes& input, int maxbits, bool block_mode) {
    // Codec state is global, so leftovers from an earlier test could change this stream unless
    // they are reset first.
    reset_code_stream();
    reset_encoder();
    codec_settings = {false, false, false};
    run_status = 0;
    stream_params.maxbits = static_cast<int16_t>(maxbits);
    stream_params.block_mode = block_mode ? flag_block_mode : 0;
    // Takes no argument, so maxbits has to be in stream_params before this call.
    set_code_ceiling();
    bind_input_memory(input.data(), input.size());
    bind_output_memory(sink().data(), sink().size(), false);
    encode_stream(0);
    return delivered();
}

Expanded expand(const Bytes& stream) {
    drop_read_group();
    bind_input_memory(stream.data(), stream.size());
    bind_output_memory(sink().data(), sink().size(), false);
    StreamHeader header;
    if (read_stream_header(&header) != header_ok) return {{}, -1};
    // Kept in a variable because braced initializers run left to right: called inside the return,
    // it would run after delivered() had read the length.
    int result = decode_stream();
    // Bytes come back whatever the result, so a damaged stream still shows what was delivered.
    return {delivered(), result};
}

}  // namespace memory_codec
