// The call-sequence fuzz target's logic: the C interface driven as a program might drive it, in
// an order and with piece sizes the input chooses. Contexts are reused from stream to stream,
// streams are abandoned half way, views and copies and header reads are mixed, and every buffer
// handed over is a block of exactly its size at an odd address, so that AddressSanitizer sees any
// byte read or written outside it. Whatever the order, every stream completed must expand back to
// its input, and the first stream of a new encoder must be the one-shot call's.
#include "fuzz/fuzz_entries.h"

#include "morvek.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A block of exactly n bytes one past an allocation's start (so never aligned beyond 1), holding
// a copy of src when given.
struct ExactBuffer {
    unsigned char* block = nullptr;
    unsigned char* data = nullptr;
    ExactBuffer(const unsigned char* src, size_t n) {
        block = static_cast<unsigned char*>(std::malloc(n + 1));
        data = block + 1;
        if (src != nullptr && n != 0) std::memcpy(data, src, n);
    }
    ~ExactBuffer() { std::free(block); }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
};

// The script: operations of three bytes each, read in turn, starting again at its beginning when
// it runs out. After a call that moved nothing the next piece is at least a byte, so that a
// script of empty pieces still ends.
struct Script {
    const uint8_t* ops;
    size_t count;
    size_t next = 0;
    uint8_t kind = 0;
    size_t piece = 0;
    bool stalled = false;
    void step() {
        take();
        if (stalled && piece == 0) piece = 1;
    }
    void take() {
        if (count == 0) {
            kind = 0;
            piece = 4096;
            return;
        }
        const uint8_t* op = ops + 3 * (next++ % count);
        kind = op[0];
        // 0 to 66 KiB: mostly small, now and then large (bit 7), past 64 KiB with bit 4.
        const size_t value = static_cast<size_t>(op[1]) | static_cast<size_t>(op[2]) << 8;
        piece = op[0] & 0x80 ? value + (op[0] & 0x10 ? 2048 : 0) : value % 300;
    }
};

// Encodes data in pieces the script chooses. Returns false when calls stop making progress or a
// result is one the encoder may not give here.
bool encode_pieces(morvek_encoder* e, const std::vector<uint8_t>& data, Script& script,
                   std::vector<uint8_t>* stream) {
    size_t given = 0;
    bool last = data.empty();
    for (int calls = 0; calls < 1000000; ++calls) {
        script.step();
        const size_t more = std::min(data.size() - given, script.piece);
        ExactBuffer in_copy(data.data() + given, more);
        script.step();
        const size_t room = script.piece;
        ExactBuffer out(nullptr, room);
        const bool now_last = last || given + more == data.size();
        morvek_input in = {in_copy.data, more, 0, now_last};
        morvek_output o = {out.data, room, 0};
        const morvek_result r = morvek_encode(e, &in, &o);
        script.stalled = in.pos == 0 && o.pos == 0;
        stream->insert(stream->end(), out.data, out.data + o.pos);
        if (in.pos > in.size || o.pos > o.size) return false;
        given += in.pos;
        if (now_last && in.pos == more) last = true;
        if (r == MORVEK_DONE) return given == data.size();
        if (r != MORVEK_NEEDS_INPUT && r != MORVEK_NEEDS_ROOM) return false;
        if (r == MORVEK_NEEDS_INPUT && in.pos != in.size) return false;
    }
    return false;
}

// Expands stream in pieces, the kind of call chosen by the script each time. The result, and the
// bytes given in *out.
morvek_result decode_pieces(morvek_decoder* d, const std::vector<uint8_t>& stream, Script& script,
                            std::vector<uint8_t>* out) {
    size_t given = 0;
    for (int calls = 0; calls < 1000000; ++calls) {
        script.step();
        const size_t more = std::min(stream.size() - given, script.piece);
        const uint8_t kind = script.kind;
        ExactBuffer in_copy(stream.data() + given, more);
        morvek_input in = {in_copy.data, more, 0, given + more == stream.size()};
        morvek_result r;
        size_t shown = 0;
        if (kind % 4 == 0) {
            const void* view = nullptr;
            size_t size = 0;
            r = morvek_decode_view(d, &in, &view, &size);
            shown = size;
            if (size != 0)
                out->insert(out->end(), static_cast<const uint8_t*>(view),
                            static_cast<const uint8_t*>(view) + size);
        } else if (kind % 4 == 1 && !script.stalled) {
            morvek_header header;
            r = morvek_decode_header(d, &in, &header);
            if (r == MORVEK_DONE) r = MORVEK_NEEDS_ROOM;  // the header alone; expansion goes on
        } else {
            script.step();
            ExactBuffer room(nullptr, script.piece);
            morvek_output o = {room.data, script.piece, 0};
            r = morvek_decode(d, &in, &o);
            shown = o.pos;
            out->insert(out->end(), room.data, room.data + o.pos);
        }
        script.stalled = in.pos == 0 && shown == 0;
        given += in.pos;
        if (r != MORVEK_NEEDS_INPUT && r != MORVEK_NEEDS_ROOM) return r;
    }
    return MORVEK_BAD_PARAMETERS;
}

// Calls out of turn and arguments out of range: each must be refused and change nothing that a
// later check could see.
const char* probe_refusals(morvek_encoder* e, morvek_decoder* d, uint8_t choice) {
    unsigned char byte = 0;
    morvek_input wraps = {&byte, SIZE_MAX - choice, 0, 1};
    morvek_output room = {&byte, 1, 0};
    if (morvek_encode(e, &wraps, &room) != MORVEK_BAD_PARAMETERS) return "a wrapping input taken";
    if (morvek_decode(d, &wraps, &room) != MORVEK_BAD_PARAMETERS) return "a wrapping input read";
    morvek_input same = {&byte, 1, 0, 1};
    if (morvek_encode(e, &same, &room) != MORVEK_BAD_PARAMETERS) return "overlapping buffers taken";
    if (morvek_result_text(static_cast<morvek_result>(choice * 7 - 300)) == nullptr)
        return "a result without a text";
    long long a, b;
    morvek_encoder_counts(nullptr, &a, &b);
    unsigned long long c, f;
    morvek_decoder_damage(nullptr, &c, &f);
    if (a != 0 || b != 0 || c != 0 || f != 0 || morvek_decoder_cut_short(nullptr) != 0)
        return "a query of no context gave something";
    return nullptr;
}

}  // namespace

const char* fuzz_calls_one(const uint8_t* input, size_t size) {
    // Byte 0: bits 0-2 the width 9-16, bit 3 no block mode; byte 1 the script's length in
    // operations (0-63); then the script, then the data.
    if (size < 2) return nullptr;
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    settings.maxbits = 9 + (input[0] & 7);
    settings.block_mode = !(input[0] & 8);
    const size_t ops = std::min<size_t>(input[1] % 64, (size - 2) / 3);
    Script script = {input + 2, ops};
    const uint8_t* rest = input + 2 + 3 * ops;
    const std::vector<uint8_t> data(rest, input + size);

    morvek_encoder* e = morvek_encoder_create();
    morvek_decoder* d = morvek_decoder_create();
    if (e == nullptr || d == nullptr) std::abort();
    const char* fault = nullptr;
    {
        long long in_count = -1, out_count = -1;
        morvek_encoder_counts(e, &in_count, &out_count);
        if (in_count != 0 || out_count != 0) fault = "a new encoder has counts";
    }
    // Three rounds over the same contexts: the script's first operation decides whether the
    // stream under way is abandoned half way first.
    for (int round = 0; round < 3 && fault == nullptr; ++round) {
        fault = probe_refusals(e, d, static_cast<uint8_t>(script.kind + round));
        if (fault != nullptr) break;
        script.step();
        if (script.kind & 0x40) {
            if (morvek_encode_begin(e, &settings) != MORVEK_DONE) fault = "settings refused";
            const std::vector<uint8_t> half(data.begin(), data.begin() + data.size() / 2);
            std::vector<char> room(script.piece + 1);
            morvek_input in = {half.data(), half.size(), 0, 0};
            morvek_output o = {room.data(), room.size(), 0};
            morvek_encode(e, &in, &o);
        }
        std::vector<uint8_t> stream;
        if (morvek_encode_begin(e, &settings) != MORVEK_DONE) {
            fault = "settings refused";
            break;
        }
        if (!encode_pieces(e, data, script, &stream)) {
            fault = "encoding stopped";
            break;
        }
        if (round == 0 && !(script.kind & 0x40)) {
            std::vector<uint8_t> whole(morvek_compress_bound(data.size(), settings.maxbits));
            size_t written = 0;
            if (morvek_compress(whole.data(), whole.size(), &written, data.data(), data.size(),
                                &settings) != MORVEK_DONE ||
                written != stream.size() ||
                !std::equal(stream.begin(), stream.end(), whole.begin())) {
                fault = "the stream differs from the one-shot call's";
                break;
            }
        }
        if (stream.size() > morvek_compress_bound(data.size(), settings.maxbits)) {
            fault = "the stream is larger than its bound";
            break;
        }
        // An abandoned decode first, now and then, so that the real one starts over a stream
        // given up.
        if (script.kind & 0x20) {
            morvek_decode_begin(d, 0, 0, 0);
            std::vector<uint8_t> part(stream.begin(), stream.begin() + stream.size() / 3);
            std::vector<uint8_t> ignored;
            decode_pieces(d, part, script, &ignored);
        }
        if (morvek_decode_begin(d, 0, 0, 0) != MORVEK_DONE) {
            fault = "decode_begin refused";
            break;
        }
        std::vector<uint8_t> back;
        const morvek_result r = decode_pieces(d, stream, script, &back);
        if (r != MORVEK_DONE) {
            fault = "a stream of the encoder does not expand";
        } else if (back != data) {
            fault = "a stream does not expand to its input";
        } else if (morvek_decoder_cut_short(d)) {
            fault = "a whole stream is called cut short";
        }
        // The data itself as a stream: any result, but no fault the sanitizers see, and the calls
        // in pieces must agree with the size query, which reads it in a new context too.
        if (fault == nullptr && round == 2) {
            std::vector<uint8_t> got;
            morvek_decoder* fresh = morvek_decoder_create();
            if (fresh == nullptr) std::abort();
            morvek_decode_begin(fresh, 0, 0, 0);
            const morvek_result own = decode_pieces(fresh, data, script, &got);
            const bool cut_short = morvek_decoder_cut_short(fresh) != 0;
            morvek_decoder_free(fresh);
            unsigned long long counted = 0;
            const morvek_result whole =
                morvek_decompressed_size(data.data(), data.size(), &counted);
            if (counted != got.size() && own != MORVEK_BAD_PARAMETERS)
                fault = "the size query and the calls disagree on an expansion";
            else if (own == MORVEK_DONE ? whole != (cut_short ? MORVEK_CUT_SHORT : MORVEK_DONE)
                                        : whole != own)
                fault = "the size query and the calls disagree on the result";
        }
    }
    morvek_encoder_free(e);
    morvek_decoder_free(d);
    return fault;
}
