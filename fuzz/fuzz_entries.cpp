// The codec fuzz targets' logic, kept free of the fuzzing engine so that a normal build can replay
// the corpus and every recorded finding; it needs the codec library alone. Each input is a run of
// its own: fresh contexts, input given and output taken in pieces whose sizes the input chooses.
#include "fuzz/fuzz_entries.h"

#include "lzw/code_stream.h"
#include "lzw/decoder.h"
#include "lzw/encoder.h"
#include "lzw/stream_header.h"
#include "tests/support/wide_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

EncoderContext& encoder() {
    static EncoderContext e;
    return e;
}

DecoderContext& decoder() {
    static DecoderContext d;
    return d;
}

// Piece sizes from 1 byte to 64 KiB, chosen by a byte of the input.
size_t piece_size(uint8_t choice) {
    return size_t{1} << (choice % 17);
}

// Expands [data, data + size) through d in pieces of in_piece and out_piece; the bytes that come
// out are counted, and kept in `kept` when it is given. Returns the last result.
CodecResult expand_pieces(DecoderContext& d, const uint8_t* data, size_t size, size_t in_piece, size_t out_piece,
                          size_t* count, std::vector<uint8_t>* kept) {
    const uint8_t* next = data;
    const uint8_t* const end = data + size;
    *count = 0;
    for (;;) {
        const uint8_t* piece_end = next + std::min(in_piece, static_cast<size_t>(end - next));
        CodecResult result = decoder_step(d, &next, piece_end, piece_end == end);
        const uint8_t* out;
        for (size_t n; (n = decoder_output(d, &out)) != 0;) {
            size_t take = std::min(n, out_piece);
            if (kept) kept->insert(kept->end(), out, out + take);
            *count += take;
            decoder_output_taken(d, take);
            // A stream still going waits for room only while bytes are left to take.
            if (result == codec_needs_room) break;
        }
        if (result != codec_needs_input && result != codec_needs_room) return result;
    }
}

// A header for bits (13 to 16) and literal codes up to the point where the codes have grown to
// that width, ending on a group boundary: what follows is read as codes of the widest kind,
// against a full dictionary, which short fuzz inputs could not reach otherwise.
const std::string& wide_prefix(int bits, bool block_mode) {
    static std::string prefixes[2][4];
    std::string& prefix = prefixes[block_mode ? 1 : 0][bits - 13];
    if (prefix.empty()) {
        std::vector<int> codes;
        const int count = (1 << (bits - 1)) - (block_mode ? 256 : 255);
        for (int k = 0; k < count; ++k) codes.push_back((k * 37 + k / 256) & 0xFF);
        prefix = std::string("\x1f\x9d", 2) + static_cast<char>(bits | (block_mode ? 0x80 : 0)) +
                 pack_codes(codes, bits, block_mode, 0);
    }
    return prefix;
}

}  // namespace

const char* fuzz_expand_one(const uint8_t* data, size_t size) {
    // The pieces' sizes come from the bytes the stream itself ends with, so that they vary.
    const size_t in_piece = piece_size(size > 0 ? data[size - 1] : 0);
    const size_t out_piece = piece_size(size > 1 ? data[size - 2] : 0);
    if (size > 0 && data[0] >= 0xF8) {
        static std::string stream;
        stream = wide_prefix(13 + (data[0] & 3), (data[0] & 4) == 0);
        stream.append(reinterpret_cast<const char*>(data + 1), size - 1);
        data = reinterpret_cast<const uint8_t*>(stream.data());
        size = stream.size();
    }
    DecoderContext& d = decoder();
    decoder_start_run(d);
    decoder_begin_stream(d, false, 0, false);
    size_t count;
    CodecResult result = expand_pieces(d, data, size, in_piece, out_piece, &count, nullptr);
    if (result == codec_not_compressed || result == codec_too_wide) {
        if (result == codec_too_wide && d.reader.params.maxbits <= header_width_limit)
            return "a readable width was refused";
        return nullptr;
    }
    if (result != codec_done && result != codec_damaged) return "decoder gave an unexpected result";
    if (d.reader.params.maxbits > header_width_limit) return "a refused width got through the header test";
    // The same stream whole must give the same bytes and result.
    static DecoderContext* second = nullptr;
    if (second == nullptr) second = new DecoderContext();
    decoder_start_run(*second);
    decoder_begin_stream(*second, false, 0, false);
    size_t whole_count;
    if (expand_pieces(*second, data, size, SIZE_MAX, SIZE_MAX, &whole_count, nullptr) != result)
        return "pieces gave another result than the whole stream";
    if (whole_count != count) return "pieces gave another length than the whole stream";
    return nullptr;
}

namespace {

// Alternates runs of the input, tiled, with runs of noise: the ratio keeps falling and rising, which
// is what makes block mode reset its dictionary (it checks every 10000 bytes once the dictionary is
// full, and resets at the first check that shows no gain).
void stretch_input(std::vector<uint8_t>& input) {
    if (input.empty()) return;
    std::vector<uint8_t> source = input;
    const size_t total = 40 * 1024;
    input.resize(total);
    uint32_t noise = 0x9E3779B9u ^ static_cast<uint32_t>(source.size());
    for (size_t k = 0; k < total; ++k) {
        if ((k / 2048) & 1) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            input[k] = static_cast<uint8_t>(noise >> 24);
        } else {
            input[k] = source[k % source.size()];
        }
    }
}

}  // namespace

const char* fuzz_roundtrip_one(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    const uint8_t control = data[0];
    const int16_t maxbits = static_cast<int16_t>(9 + (control & 3));
    const bool block_mode = (control & 4) == 0;
    const bool no_header = (control & 8) != 0 && block_mode;

    static std::vector<uint8_t> input, packed, unpacked;
    input.assign(data + 1, data + size);
    // Only some inputs are stretched: large ones are slow under the fuzzer's instrumentation.
    if ((control & 0xF0) == 0xF0) stretch_input(input);

    // Pieces chosen by the last two bytes, as for expansion.
    const size_t in_piece = piece_size(data[size - 1]);
    const size_t out_piece = piece_size(size > 1 ? data[size - 2] : 0);
    EncoderContext& e = encoder();
    encoder_start_run(e);
    if (encoder_begin_stream(e, {maxbits, block_mode, no_header, false, 0}) != codec_done)
        return "encoder refused valid settings";
    packed.clear();
    const uint8_t* next = input.data();
    const uint8_t* const end = input.data() + input.size();
    for (CodecResult result = codec_needs_input; result != codec_done;) {
        const uint8_t* piece_end = next + std::min(in_piece, static_cast<size_t>(end - next));
        result = encoder_step(e, &next, piece_end, piece_end == end);
        if (result != codec_done && result != codec_needs_input && result != codec_needs_room)
            return "encoder gave an unexpected result";
        const uint8_t* out;
        for (size_t n; (n = encoder_output(e, &out)) != 0;) {
            size_t take = std::min(n, out_piece);
            packed.insert(packed.end(), out, out + take);
            encoder_output_taken(e, take);
        }
    }
    // At most one code of 12 bits per input byte, plus a padded group per width change and reset.
    if (packed.size() > 2 * input.size() + 1024) return "compressed stream larger than its bound";

    DecoderContext& d = decoder();
    decoder_start_run(d);
    decoder_begin_stream(d, no_header, maxbits, block_mode);
    if (!no_header) {
        // The header alone must bring the parameters back.
        const uint8_t* at = packed.data();
        if (decoder_read_header(d, &at, packed.data() + packed.size(), true) != codec_done)
            return "header of a made stream refused";
        if (d.reader.params.maxbits != maxbits || (d.reader.params.block_mode != 0) != block_mode)
            return "header gave other parameters";
        decoder_begin_stream(d, false, 0, false);
    }
    unpacked.clear();
    size_t count;
    if (expand_pieces(d, packed.data(), packed.size(), out_piece, in_piece, &count, &unpacked) != codec_done)
        return "made stream reported as damaged";
    if (unpacked.size() != input.size()) return "expanded length differs";
    // An empty vector may hold no storage at all, and memcmp must not see a null pointer.
    if (!input.empty() && std::memcmp(unpacked.data(), input.data(), input.size()) != 0)
        return "expanded bytes differ";
    return nullptr;
}
