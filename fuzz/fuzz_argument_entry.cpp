// The command-line fuzz target's logic: the option walk and the name mapping, kept free of the
// fuzzing engine like the codec targets' (fuzz_entries.cpp). Nothing here ends the process.
#include "fuzz/fuzz_entries.h"

#include "driver/command_line.h"
#include "driver/name_mapping.h"
#include "driver/run.h"
#include "lzw/stream/code_stream.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool ends_in_z(const char* name) {
    size_t len = std::strlen(name);
    return len > 0 && (name[len - 1] == 'Z' || name[len - 1] == 'z');
}

// What expanding the packed name of operand gives back: the operand itself, except that an
// extension is kept to three characters (two without the saved character), and an empty extension
// (a name ending in a dot) loses its dot.
std::string expected_restored(const Run& run, const std::string& operand) {
    const size_t base = std::strlen(base_name(operand.c_str()));
    const size_t base_start = operand.size() - base;
    const size_t dot = operand.rfind('.');
    if (dot == std::string::npos || dot < base_start) return operand;
    const size_t extension = operand.size() - dot - 1;
    if (extension == 0) return operand.substr(0, dot);
    size_t keep = extension < 3 ? extension : 3;
    if (extension >= 3 && !run.settings.save_ext_char) keep = 2;
    return operand.substr(0, dot + 1 + keep);
}

const char* check_operand(Run& run, const char* operand, int spare_byte) {
    const char* const out_name = run.operand.out_name;
    const size_t len = std::strlen(operand);
    if (refuse_compressed_suffix(run, operand) != ends_in_z(operand))
        return "refusal test disagrees with the last character";

    static char completed[name_capacity];
    if (complete_input_name(run, operand, completed)) {
        size_t got = strnlen(completed, name_capacity);
        if (got == name_capacity) return "completed name not terminated";
        if (got > len + 2 || !ends_in_z(completed))
            return "completed name is not a compressed name";
        // Expanding it, with and without a saved character, must stay inside the name buffer.
        restored_name(run, completed, false, -1);
        if (strnlen(out_name, name_capacity) > got) return "restored name longer than its input";
        restored_name(run, completed, true, spare_byte);
        if (strnlen(out_name, name_capacity) > got) return "restored name longer than its input";
    }

    if (ends_in_z(operand)) return nullptr;
    uint8_t ext_char = 0xAA;
    if (!packed_name(run, operand, &ext_char)) {
        if (len + 3 <= operand_capacity) return "packed name refused a name that fits";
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
    if (len < 4096 &&
        (!complete_input_name(run, packed, completed) || std::strcmp(completed, packed) != 0))
        return "completed name of a packed name differs from it";

    if (run.settings.no_header) return nullptr;
    // A saved character that cannot be part of a name is refused on expansion; nothing to compare.
    if (ext_char == '/' || ext_char == '\\' || ext_char == ':') return nullptr;
    if (!restored_name(run, packed, ext_char != 0, ext_char) && !run.settings.to_stdout)
        return "restored name refused a saved character from packed_name";
    if (expected_restored(run, operand) != out_name)
        return "packed and restored name differ from the operand";
    return nullptr;
}

}  // namespace

const char* fuzz_arguments_one(const uint8_t* data, size_t size) {
    // One run record for every input, started afresh: it is too big for each call to make anew.
    static const std::unique_ptr<Run> record = std::make_unique<Run>();
    static RunRoom* const room = map_run_room();
    Run& run = *record;
    start_run(run, *room);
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
    if (parse_command_line(run, argc, argv.data(), operands) != parse_ok) return nullptr;
    // Both directions take 9 to 16 bits.
    if (run.stream_params.maxbits < 9 || run.stream_params.maxbits > largest_read_bits)
        return "maxbits outside 9-16";
    if (run.stream_params.code_ceiling != (1 << run.stream_params.maxbits))
        return "code_ceiling is not 2^maxbits";
    if (run.settings.no_header && run.stream_params.block_mode == 0)
        return "-n kept together with -C";
    // Operands are the arguments that do not start with a dash, or any argument once a "--" has
    // been seen, in order, never the program name.
    size_t next = 0;
    bool after_double_dash = false;
    for (int k = 1; k < argc && next <= operands.size(); ++k) {
        bool is_double_dash = std::strcmp(argv[k], "--") == 0;
        if (argv[k][0] == '-' && !after_double_dash) {
            after_double_dash = is_double_dash;
            continue;
        }
        if (next < operands.size() && operands[next] == argv[k]) ++next;
    }
    if (next != operands.size()) return "operands are not the plain arguments in order";

    const int spare_byte = size > 0 ? data[size - 1] : -1;
    for (const char* operand : operands)
        if (const char* fault = check_operand(run, operand, spare_byte)) return fault;
    return nullptr;
}
