// The codec fuzz targets' logic, kept free of the fuzzing engine so that a normal build can replay
// the corpus and every recorded finding; it needs the codec library alone. Each input is a run of
// its own: fresh contexts, input given and output taken in pieces whose sizes the input chooses.
#include "fuzz/fuzz_entries.h"

#include "morvek.h"
#include "tests/support/wide_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Piece sizes from 1 byte to 64 KiB, chosen by a byte of the input.
size_t piece_size(uint8_t choice) {
    return size_t{1} << (choice % 17);
}

struct Pieces {
    size_t in;
    size_t out;
};

// Runs call over [data, data + size) in pieces until it ends; the bytes that come out are counted,
// and kept in `kept` when it is given. Returns the last result, or MORVEK_BAD_PARAMETERS when
// calls stop making progress.
template <typename Call>
morvek_result run_pieces(const uint8_t* data, size_t size, Pieces pieces, size_t* count,
                         std::vector<uint8_t>* kept, Call call) {
    static std::vector<uint8_t> room;
    room.resize(pieces.out);
    morvek_input in = {data, 0, 0, size == 0};
    *count = 0;
    for (int idle = 0; idle < 3;) {
        morvek_output out = {room.data(), room.size(), 0};
        const size_t taken = in.pos;
        morvek_result r = call(&in, &out);
        if (kept) kept->insert(kept->end(), room.data(), room.data() + out.pos);
        *count += out.pos;
        if (r == MORVEK_NEEDS_INPUT) {
            if (in.last || in.pos != in.size) return MORVEK_BAD_PARAMETERS;
            in.size = std::min(size, in.size + pieces.in);
            in.last = in.size == size;
        } else if (r != MORVEK_NEEDS_ROOM) {
            return r;
        }
        idle = in.pos == taken && out.pos == 0 && r == MORVEK_NEEDS_ROOM ? idle + 1 : 0;
    }
    return MORVEK_BAD_PARAMETERS;
}

morvek_result expand_pieces(morvek_decoder* d, const uint8_t* data, size_t size, Pieces pieces,
                            size_t* count, std::vector<uint8_t>* kept) {
    return run_pieces(data, size, pieces, count, kept, [d](morvek_input* in, morvek_output* out) {
        return morvek_decode(d, in, out);
    });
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
    const Pieces pieces = {piece_size(size > 0 ? data[size - 1] : 0),
                           piece_size(size > 1 ? data[size - 2] : 0)};
    if (size > 0 && data[0] >= 0xF8) {
        static std::string stream;
        stream = wide_prefix(13 + (data[0] & 3), (data[0] & 4) == 0);
        stream.append(reinterpret_cast<const char*>(data + 1), size - 1);
        data = reinterpret_cast<const uint8_t*>(stream.data());
        size = stream.size();
    }
    // Fresh contexts for every input: nothing carries over from one to the next.
    morvek_decoder* pieced = morvek_decoder_create();
    morvek_decoder* whole = morvek_decoder_create();
    const char* verdict = nullptr;
    morvek_decode_begin(pieced, 0, 0, 0);
    morvek_decode_begin(whole, 0, 0, 0);
    size_t count, whole_count;
    morvek_result result = expand_pieces(pieced, data, size, pieces, &count, nullptr);
    morvek_input in = {data, size, 0, 1};
    morvek_header header = {0, 0, -1};
    morvek_result header_result = morvek_decode_header(whole, &in, &header);
    if (result == MORVEK_NOT_COMPRESSED || result == MORVEK_TOO_WIDE) {
        if (result == MORVEK_TOO_WIDE && header.maxbits <= 16)
            verdict = "a readable width was refused";
        if (header_result != result) verdict = "the header alone is judged otherwise";
    } else if (result != MORVEK_DONE && result != MORVEK_DAMAGED) {
        verdict = "decoder gave an unexpected result";
    } else if (header.maxbits > 16) {
        verdict = "a refused width got through the header test";
    } else {
        // The same stream whole must give the same bytes and result.
        morvek_decode_begin(whole, 0, 0, 0);
        if (expand_pieces(whole, data, size, {size + 1, size_t{1} << 20}, &whole_count, nullptr) !=
            result)
            verdict = "pieces gave another result than the whole stream";
        else if (whole_count != count)
            verdict = "pieces gave another length than the whole stream";
    }
    morvek_decoder_free(pieced);
    morvek_decoder_free(whole);
    return verdict;
}

namespace {

// Alternates runs of the input, tiled, with runs of noise: the ratio keeps falling and rising,
// which is what makes block mode reset its dictionary (it checks every 10000 bytes once the
// dictionary is full, and resets at the first check that shows no gain).
void stretch_input(std::vector<uint8_t>& input, size_t total = 40 * 1024) {
    if (input.empty()) return;
    std::vector<uint8_t> source = input;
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
    const Pieces pieces = {piece_size(data[size - 1]), piece_size(size > 1 ? data[size - 2] : 0)};
    morvek_encoder* e = morvek_encoder_create();
    morvek_decoder* d = morvek_decoder_create();
    const char* verdict = nullptr;
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    settings.maxbits = maxbits;
    settings.block_mode = block_mode;
    settings.no_header = no_header;
    size_t count;
    packed.clear();
    unpacked.clear();
    morvek_header header = {0, 0, -1};
    if (morvek_encode_begin(e, &settings) != MORVEK_DONE) {
        verdict = "encoder refused valid settings";
    } else if (run_pieces(input.data(), input.size(), pieces, &count, &packed,
                          [e](morvek_input* in, morvek_output* out) {
                              return morvek_encode(e, in, out);
                          }) != MORVEK_DONE) {
        verdict = "encoder did not end the stream";
    } else if (packed.size() > 2 * input.size() + 1024) {
        // At most one code of 12 bits per input byte, plus a padded group per width change and
        // reset.
        verdict = "compressed stream larger than its bound";
    } else {
        morvek_decode_begin(d, no_header, maxbits, block_mode);
        morvek_input in = {packed.data(), packed.size(), 0, 1};
        if (!no_header && morvek_decode_header(d, &in, &header) != MORVEK_DONE) {
            verdict = "header of a made stream refused";
        } else if (!no_header &&
                   (header.maxbits != maxbits || (header.block_mode != 0) != block_mode)) {
            // The header alone must bring the parameters back.
            verdict = "header gave other parameters";
        } else {
            morvek_decode_begin(d, no_header, maxbits, block_mode);
            if (expand_pieces(d, packed.data(), packed.size(), {pieces.out, pieces.in}, &count,
                              &unpacked) != MORVEK_DONE)
                verdict = "made stream reported as damaged";
            else if (unpacked.size() != input.size())
                verdict = "expanded length differs";
            // An empty vector may hold no storage at all, and memcmp must not see a null pointer.
            else if (!input.empty() &&
                     std::memcmp(unpacked.data(), input.data(), input.size()) != 0)
                verdict = "expanded bytes differ";
        }
    }
    morvek_encoder_free(e);
    morvek_decoder_free(d);
    return verdict;
}

const char* fuzz_wide_roundtrip_one(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    const uint8_t control = data[0];
    const int maxbits = 13 + (control & 3);
    const bool block_mode = (control & 4) == 0;
    const bool no_header = (control & 8) != 0 && block_mode;
    const bool convert_lines = (control & 16) != 0;

    static std::vector<uint8_t> input, packed, unpacked;
    input.assign(data + 1, data + size);
    if ((control & 0xE0) == 0xE0) stretch_input(input, size_t{40 * 1024} << (maxbits - 12));

    // Pieces chosen by the last two bytes, as for the other targets.
    const Pieces pieces = {piece_size(data[size - 1]), piece_size(size > 1 ? data[size - 2] : 0)};
    morvek_encoder* e = morvek_encoder_create();
    morvek_decoder* d = morvek_decoder_create();
    const char* verdict = nullptr;
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    settings.maxbits = maxbits;
    settings.block_mode = block_mode;
    settings.no_header = no_header;
    settings.line_feeds_twice = convert_lines;
    size_t count;
    packed.clear();
    unpacked.clear();
    long long input_count = 0, output_count = 0;
    if (morvek_encode_begin(e, &settings) != MORVEK_DONE) {
        verdict = "encoder refused valid settings";
    } else if (run_pieces(input.data(), input.size(), pieces, &count, &packed,
                          [e](morvek_input* in, morvek_output* out) {
                              return morvek_encode(e, in, out);
                          }) != MORVEK_DONE) {
        verdict = "encoder did not end the stream";
    } else {
        WideWriter writer;
        const std::string expected =
            wide_compress(writer, std::string(input.begin(), input.end()),
                          {maxbits, block_mode, !no_header, convert_lines});
        morvek_encoder_counts(e, &input_count, &output_count);
        morvek_header header = {0, 0, -1};
        morvek_input in = {packed.data(), packed.size(), 0, 1};
        morvek_decode_begin(d, no_header, maxbits, block_mode);
        // A headerless stream of no input is empty, and memcmp must not see its null pointer.
        if (expected.size() != packed.size() ||
            (!packed.empty() && std::memcmp(expected.data(), packed.data(), packed.size()) != 0))
            verdict = "stream differs from the test writer's";
        else if (output_count != static_cast<long long>(packed.size() + (no_header ? 3 : 0)))
            // The header's 3 bytes count whether written or not.
            verdict = "output count differs from the stream's size";
        else if (!no_header && morvek_decode_header(d, &in, &header) != MORVEK_DONE)
            verdict = "header of a made stream refused";
        else if (!no_header &&
                 (header.maxbits != maxbits || (header.block_mode != 0) != block_mode))
            verdict = "header gave other parameters";
        else if (morvek_decode_begin(d, no_header, maxbits, block_mode) != MORVEK_DONE ||
                 expand_pieces(d, packed.data(), packed.size(), {pieces.out, pieces.in}, &count,
                               &unpacked) != MORVEK_DONE)
            verdict = "made stream reported as damaged";
        else if (unpacked.size() != input.size())
            verdict = "expanded length differs";
        else if (!input.empty() && std::memcmp(unpacked.data(), input.data(), input.size()) != 0)
            verdict = "expanded bytes differ";
    }
    morvek_encoder_free(e);
    morvek_decoder_free(d);
    return verdict;
}
