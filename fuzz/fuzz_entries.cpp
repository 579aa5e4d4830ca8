// The fuzz targets' logic, kept free of the fuzzing engine so that a normal build can replay the
// corpus and every recorded finding. Nothing here may end the process: the streams are bound to
// memory in discard mode, so output never fails and output_failure is never reached.
#include "fuzz/fuzz_entries.h"

#include "driver/command_line.h"
#include "driver/name_mapping.h"
#include "lzw/code_stream.h"
#include "lzw/decoder.h"
#include "lzw/encoder.h"
#include "lzw/stream_header.h"
#include "platform/stream.h"
#include "tests/support/wide_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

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
    settings.no_header = false;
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
    if (stream_params.maxbits > largest_read_bits) return "a refused width got through the header test";
    int result = decode_stream();
    if (result != decode_complete && result != decode_damaged) return "decoder gave an unknown result";
    if (current_output.error) return "output error on a discarding stream";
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

    settings.silent = true;
    settings.no_header = no_header;
    stream_params.maxbits = maxbits;
    stream_params.block_mode = block_mode ? flag_block_mode : 0;
    set_code_ceiling();

    // At most one code of 12 bits per input byte, plus a padded group per width change and reset.
    packed.assign(2 * input.size() + 1024, 0);
    bind_input_memory(input.data(), input.size());
    bind_output_memory(packed.data(), packed.size(), true);
    encode_stream(0);
    run_status = 0;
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

namespace {

// Everything the option walk and the name mapping read or set, as a run starts.
void reset_run_state() {
    settings = {false, false, false, true, false, false, false, true};
    stream_params = {largest_bits, flag_block_mode, 1 << largest_bits};
    run_status = 0;
    out_name[0] = '\0';
    output_open = 0;
}

bool ends_in_z(const char* name) {
    size_t len = std::strlen(name);
    return len > 0 && (name[len - 1] == 'Z' || name[len - 1] == 'z');
}

// What expanding the packed name of operand gives back: the operand itself, except that an
// extension is kept to three characters (two without the saved character), and an empty extension
// (a name ending in a dot) loses its dot.
std::string expected_restored(const std::string& operand) {
    const size_t base = std::strlen(base_name(operand.c_str()));
    const size_t base_start = operand.size() - base;
    const size_t dot = operand.rfind('.');
    if (dot == std::string::npos || dot < base_start) return operand;
    const size_t extension = operand.size() - dot - 1;
    if (extension == 0) return operand.substr(0, dot);
    size_t keep = extension < 3 ? extension : 3;
    if (extension >= 3 && !settings.save_ext_char) keep = 2;
    return operand.substr(0, dot + 1 + keep);
}

const char* check_operand(const char* operand, int spare_byte) {
    const size_t len = std::strlen(operand);
    if (refuse_compressed_suffix(operand) != ends_in_z(operand)) return "refusal test disagrees with the last character";

    static char completed[name_capacity];
    if (complete_input_name(operand, completed)) {
        size_t got = strnlen(completed, name_capacity);
        if (got == name_capacity) return "completed name not terminated";
        if (got > len + 2 || !ends_in_z(completed)) return "completed name is not a compressed name";
        // Expanding it, with and without a saved character, must stay inside the name buffer.
        restored_name(completed, false, -1);
        if (strnlen(out_name, name_capacity) > got) return "restored name longer than its input";
        restored_name(completed, true, spare_byte);
        if (strnlen(out_name, name_capacity) > got) return "restored name longer than its input";
    }

    if (ends_in_z(operand)) return nullptr;
    uint8_t ext_char = 0xAA;
    if (!packed_name(operand, &ext_char)) {
        if (len + 3 <= name_capacity) return "packed name refused a name that fits";
        return nullptr;
    }
    size_t packed_len = strnlen(out_name, name_capacity);
    if (packed_len == name_capacity) return "packed name not terminated";
    if (packed_len > len + 2 || !ends_in_z(out_name)) return "packed name is not a compressed name";
    if (std::strncmp(out_name, operand, packed_len - 2 < len ? packed_len - 2 : len) != 0)
        return "packed name does not start with the operand";
    // A compressed name is its own completed name; only for an operand the system could open
    // (shorter than its 4096-byte path limit), as the buffers leave no room past that.
    static char packed[name_capacity];
    std::memcpy(packed, out_name, packed_len + 1);
    if (len < 4096 && (!complete_input_name(packed, completed) || std::strcmp(completed, packed) != 0))
        return "completed name of a packed name differs from it";

    if (settings.no_header) return nullptr;
    // A saved character that cannot be part of a name is refused on expansion; nothing to compare.
    if (ext_char == '/' || ext_char == '\\' || ext_char == ':') return nullptr;
    if (!restored_name(packed, ext_char != 0, ext_char) && !settings.to_stdout)
        return "restored name refused a saved character from packed_name";
    if (expected_restored(operand) != out_name) return "packed and restored name differ from the operand";
    return nullptr;
}

}  // namespace

const char* fuzz_arguments_one(const uint8_t* data, size_t size) {
    reset_run_state();
    // The argument vector: pieces between NUL bytes, each with its own terminator.
    static std::vector<std::string> words;
    words.clear();
    words.emplace_back();
    for (size_t k = 0; k < size && words.size() <= 64; ++k) {
        if (data[k] == 0)
            words.emplace_back();
        else
            words.back().push_back(static_cast<char>(data[k]));
    }
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    std::vector<const char*> operands;
    if (parse_command_line(argc, argv.data(), operands) != parse_ok) return nullptr;
    // Compression is held to 9-12; expansion may be told any width it reads, for headerless streams.
    const int widest = settings.expand ? largest_read_bits : largest_bits;
    if (stream_params.maxbits < 9 || stream_params.maxbits > widest) return "maxbits outside 9-12 (9-16 expanding)";
    if (stream_params.code_ceiling != (1 << stream_params.maxbits)) return "code_ceiling is not 2^maxbits";
    if (settings.no_header && stream_params.block_mode == 0) return "-n kept together with -C";
    // Operands are the arguments that do not start with a dash, in order, never the program name.
    size_t next = 0;
    for (int k = 1; k < argc && next <= operands.size(); ++k) {
        if (argv[k][0] == '-') continue;
        if (next < operands.size() && operands[next] == argv[k]) ++next;
    }
    if (next != operands.size()) return "operands are not the plain arguments in order";

    const int spare_byte = size > 0 ? data[size - 1] : -1;
    for (const char* operand : operands)
        if (const char* fault = check_operand(operand, spare_byte)) return fault;
    return nullptr;
}
