// The two expansions side by side; the single decoder's context is made once, as a run makes it.
#include "tests/support/parallel_check.h"

#include "lzw/decode/decoder.h"
#include "lzw/decode/parallel_expand.h"
#include "lzw/stream/stream_end.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The same code bytes are expanded twice, by a loop over decoder_step and by parallel_expand, and
// each way fills an ExpansionSeen for expansion_difference to compare. The threaded engine reaches
// its input and output through give, give_at and take, which all get one Source as their user
// pointer. Source owns neither vector, so both must outlive the call.
struct Source {
    const std::vector<uint8_t>* code;
    size_t at;
    size_t piece;
    std::vector<uint8_t>* out;
};

// Hands out a pointer into the code, not a copy, and moves on by at most one piece: 10 bytes in
// pieces of 4 come as 4, 4, 2, then 0 for the end.
size_t give(void* user, const uint8_t** data) {
    Source& s = *static_cast<Source*>(user);
    const size_t n = std::min(s.piece, s.code->size() - s.at);
    *data = s.code->data() + s.at;
    s.at += n;
    return n;
}

// Leaves s.at alone and only reads the code, so calls for different chunks do not disturb each
// other.
size_t give_at(void* user, uint64_t offset, uint8_t* dst, size_t n) {
    const std::vector<uint8_t>& code = *static_cast<Source*>(user)->code;
    // Must come before the subtraction below, which would wrap round for an offset past the end.
    if (offset >= code.size()) return 0;
    n = std::min<size_t>(n, code.size() - offset);
    std::memcpy(dst, code.data() + offset, n);
    return n;
}

bool take(void* user, const uint8_t* data, size_t n) {
    std::vector<uint8_t>& out = *static_cast<Source*>(user)->out;
    out.insert(out.end(), data, data + n);
    return true;
}

}  // namespace

ExpansionSeen expand_serially(const std::vector<uint8_t>& code, int maxbits, bool block_mode) {
    // The context outlives the call, so decoder_start_run has to come before every stream.
    static std::unique_ptr<DecoderContext> context(new DecoderContext());
    DecoderContext& d = *context;
    decoder_start_run(d);
    decoder_begin_stream(d, true, maxbits, block_mode);
    ExpansionSeen r = {{}, codec_done, false, 0};
    const uint8_t* next = code.data();
    for (;;) {
        const CodecResult step = decoder_step(d, &next, code.data() + code.size(), true);
        const uint8_t* data;
        const size_t n = decoder_output(d, &data);
        // Output is taken before the result is looked at, so bytes decoded ahead of damage or the
        // end are kept too.
        r.out.insert(r.out.end(), data, data + n);
        decoder_output_taken(d, n);
        if (step == codec_needs_room) continue;
        r.result = step;
        break;
    }
    r.end_possible = possible_stream_end(observed_stream_end(d.reader));
    r.buffer_byte = d.reader.read_buffer[1];
    return r;
}

ExpansionSeen expand_in_parallel(ParallelExpander* px, const std::vector<uint8_t>& code,
                                 int maxbits, size_t piece, bool block_mode) {
    ExpansionSeen r = {{}, codec_done, false, 0};
    // Streams without resets are read by the main thread all the same.
    Source source = {&code, 0, piece == 0 ? size_t{1} << 17 : piece, &r.out};
    const ParallelIo io = {give, take, &source, piece == 0 ? give_at : nullptr};
    StreamParams params = {static_cast<int16_t>(maxbits),
                           static_cast<uint8_t>(block_mode ? flag_block_mode : 0), 0};
    set_code_ceiling(params);
    const CodeReader fresh = {};
    const ParallelOutcome o = parallel_expand(px, params, fresh, io);
    r.result = o.result;
    r.end_possible = possible_stream_end(observed_stream_end(o.end_reader));
    r.buffer_byte = o.end_reader.read_buffer[1];
    return r;
}

// The first difference found is the one named, output before result.
const char* expansion_difference(const ExpansionSeen& want, const ExpansionSeen& got) {
    if (want.out.size() != got.out.size()) return "output sizes differ";
    if (want.out != got.out) return "output bytes differ";
    if (want.result != got.result) return "one found damage, the other not";
    // Past the check above both results are equal, so testing want alone is enough. After damage
    // the end and the buffer byte are not compared.
    if (want.result == codec_done && want.end_possible != got.end_possible)
        return "ends told apart differently";
    if (want.result == codec_done && want.buffer_byte != got.buffer_byte)
        return "read buffers left differently";
    return nullptr;
}
