// The codec fuzz targets' logic, kept free of the fuzzing engine so that a normal build can replay
// the corpus and every recorded finding; it needs the codec library alone. Nothing here may end
// the process: the streams are bound to memory in discard mode, so output never fails and
// output_failure is never reached.
#include "fuzz/fuzz_entries.h"

#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/decoder.h"
#include "lzw/encoder.h"
#include "lzw/stream_header.h"
#include "platform/stream.h"
#include "tests/support/wide_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The codec back to its start-of-run state, with the settings of a quiet filter-mode run, so that
// each input is tried as a run of its own.
void reset_codec_run() {
    reset_code_stream();
    reset_encoder();
    codec_settings = {false, false, false};
    run_status = 0;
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
    reset_codec_run();
    if (size > 0 && data[0] >= 0xF8) {
        static std::string stream;
        stream = wide_prefix(13 + (data[0] & 3), (data[0] & 4) == 0);
        stream.append(reinterpret_cast<const char*>(data + 1), size - 1);
        data = reinterpret_cast<const uint8_t*>(stream.data());
        size = stream.size();
    }
    bind_input_memory(data, size);
    bind_output_memory(nullptr, 0, true);
    StreamHeader header;
    if (read_stream_header(&header) != header_ok) return nullptr;
    if (stream_params.maxbits > header_width_limit) return "a refused width got through the header test";
    int result = decode_stream();
    if (result != decode_complete && result != decode_damaged) return "decoder gave an unknown result";
    if (current_output.error) return "output error on a discarding stream";
    return nullptr;
}

namespace {

// Alternates runs of the input, tiled, with runs of noise: the ratio keeps falling and rising, which
// is what makes block mode reset its dictionary (it checks every 10000 bytes once the dictionary is
// full, and resets at the first check that shows no gain).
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

    reset_codec_run();
    codec_settings.no_header = no_header;
    stream_params.maxbits = maxbits;
    stream_params.block_mode = block_mode ? flag_block_mode : 0;
    set_code_ceiling();

    // At most one code of 12 bits per input byte, plus a padded group per width change and reset.
    packed.assign(2 * input.size() + 1024, 0);
    bind_input_memory(input.data(), input.size());
    bind_output_memory(packed.data(), packed.size(), true);
    encode_stream(0);
    const size_t packed_size = current_output.mem_out_len;
    if (packed_size > packed.size()) return "compressed stream outgrew its buffer";

    bind_input_memory(packed.data(), packed_size);
    unpacked.assign(input.size(), 0);
    bind_output_memory(unpacked.data(), unpacked.size(), true);
    if (!no_header) {
        // The header alone must bring the parameters back.
        stream_params = {0, 0, 0};
        StreamHeader header;
        if (read_stream_header(&header) != header_ok) return "header of a made stream refused";
        if (stream_params.maxbits != maxbits || (stream_params.block_mode != 0) != block_mode)
            return "header gave other parameters";
    }
    if (decode_stream() != decode_complete) return "made stream reported as damaged";
    if (current_output.mem_out_len != input.size()) return "expanded length differs";
    // An empty vector may hold no storage at all, and memcmp must not see a null pointer.
    if (!input.empty() && std::memcmp(unpacked.data(), input.data(), input.size()) != 0)
        return "expanded bytes differ";
    return nullptr;
}

const char* fuzz_wide_roundtrip_one(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    const uint8_t control = data[0];
    const int16_t maxbits = static_cast<int16_t>(13 + (control & 3));
    const bool block_mode = (control & 4) == 0;
    const bool no_header = (control & 8) != 0 && block_mode;
    const bool convert_lines = (control & 16) != 0;

    static std::vector<uint8_t> input, packed, unpacked;
    input.assign(data + 1, data + size);
    if ((control & 0xE0) == 0xE0) stretch_input(input, size_t{40 * 1024} << (maxbits - 12));

    reset_codec_run();
    codec_settings.no_header = no_header;
    codec_settings.convert_lines = convert_lines;
    stream_params.maxbits = maxbits;
    stream_params.block_mode = block_mode ? flag_block_mode : 0;
    set_code_ceiling();

    // At most one 16-bit code per input byte, plus a padded group per width change and reset.
    packed.assign(2 * input.size() + 1024, 0);
    bind_input_memory(input.data(), input.size());
    bind_output_memory(packed.data(), packed.size(), true);
    encode_stream(0);
    const size_t packed_size = current_output.mem_out_len;
    if (packed_size > packed.size()) return "compressed stream outgrew its buffer";

    WideWriter writer;
    const std::string expected = wide_compress(writer, std::string(input.begin(), input.end()),
                                               {maxbits, block_mode, !no_header, convert_lines});
    if (expected.size() != packed_size || std::memcmp(expected.data(), packed.data(), packed_size) != 0)
        return "stream differs from the test writer's";

    bind_input_memory(packed.data(), packed_size);
    unpacked.assign(input.size(), 0);
    bind_output_memory(unpacked.data(), unpacked.size(), true);
    if (!no_header) {
        stream_params = {0, 0, 0};
        StreamHeader header;
        if (read_stream_header(&header) != header_ok) return "header of a made stream refused";
        if (stream_params.maxbits != maxbits || (stream_params.block_mode != 0) != block_mode)
            return "header gave other parameters";
    }
    if (decode_stream() != decode_complete) return "made stream reported as damaged";
    if (current_output.mem_out_len != input.size()) return "expanded length differs";
    if (!input.empty() && std::memcmp(unpacked.data(), input.data(), input.size()) != 0)
        return "expanded bytes differ";
    return nullptr;
}
