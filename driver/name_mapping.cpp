// File name mapping between a file and its compressed form, within MS-DOS's three extension
// characters: FILE becomes FILE.Z, FILE.C becomes FILE.CZ, and FILE.TXT becomes FILE.TXZ with the
// T kept in the stream header so that expansion can put it back. With --long-names, NAME becomes
// NAME.Z whatever its extension and NAME.Z comes back as NAME; other names expand as without it.
//
// Extensions are looked for in the final path component only: a dot in a folder name (..\README,
// DIR.X/FOO) is not an extension of the file.
#include "driver/name_mapping.h"

#include "driver/operand_messages.h"
#include "platform/console.h"

#include <cstring>

const char* base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    return base;
}

char upper_case(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

namespace {

// The last '.' of the final component of name, or nullptr.
char* extension_dot(char* name) {
    return std::strrchr(const_cast<char*>(base_name(name)), '.');
}

// Copies operand into a buffer of name_capacity bytes, leaving room for the two characters a
// suffix may add.
bool copy_with_suffix_room(Run& run, const char* operand, char* buffer) {
    size_t len = std::strlen(operand);
    if (len + 3 > (run.operand.long_path ? name_capacity : operand_capacity)) {
        report_operand(run, operand, ": file name too long -- no change\n");
        return false;
    }
    std::memcpy(buffer, operand, len + 1);
    return true;
}

}  // namespace

bool refuse_compressed_suffix(Run& run, const char* operand) {
    size_t len = std::strlen(operand);
    // Whole names map one to one: NAME.Z becomes NAME.Z.Z and expands back to NAME.Z.
    if (len == 0 || run.settings.long_names) return false;
    char last = operand[len - 1];
    if (last != 'Z' && last != 'z') return false;
    report_operand(run, operand,
                   last == 'Z' ? ": already has Z suffix -- no change\n"
                               : ": already has z suffix -- no change\n");
    return true;
}

bool packed_name(Run& run, const char* operand, uint8_t* ext_char) {
    char* out_name = run.operand.out_name;
    *ext_char = 0;
    if (!copy_with_suffix_room(run, operand, out_name)) return false;
    if (run.settings.long_names) {
        std::strcat(out_name, ".Z");
        return true;
    }
    char* dot = extension_dot(out_name);
    if (!run.settings.to_stdout && dot != nullptr && std::strlen(dot) > 3) {
        // A walk names the file as it found it; a base name alone could be anywhere in the tree.
        report_operand(run, run.operand.walked != nullptr ? operand : base_name(out_name),
                       ": part of filename extension will be replaced by Z\n");
    }
    if (dot == nullptr) {
        std::strcat(out_name, ".Z");
        return true;
    }
    if (std::strlen(dot) > 3) {
        if (run.settings.save_ext_char) *ext_char = static_cast<uint8_t>(dot[3]);
        dot[3] = '\0';
    }
    std::strcat(out_name, "Z");
    return true;
}

void add_compressed_suffix(char* name, bool long_names) {
    size_t len = std::strlen(name);
    char* dot = extension_dot(name);
    if (dot != nullptr && upper_case(name[len - 1]) == 'Z') return;
    if (dot == nullptr || long_names) {
        std::strcat(name, ".Z");
        return;
    }
    if (std::strlen(dot) > 3) dot[3] = '\0';
    std::strcat(name, "Z");
}

bool complete_input_name(Run& run, const char* operand, char* name) {
    if (!copy_with_suffix_room(run, operand, name)) return false;
    add_compressed_suffix(name, run.settings.long_names);
    return true;
}

bool restored_name(Run& run, const char* name, bool flagged, int saved_char) {
    char* out_name = run.operand.out_name;
    size_t len = std::strlen(name);
    // A whole name is all there is: a saved character, which only an 8.3 name can have lost, is
    // not put in.
    if (run.settings.long_names && len > 2 && std::strcmp(name + len - 2, ".Z") == 0) {
        std::memcpy(out_name, name, len - 2);
        out_name[len - 2] = '\0';
        return true;
    }
    // A saved character that is NUL or a path separator would change which file is written; with
    // -c, -l and -t nothing is written under the name.
    const bool names_a_file = !run.settings.to_stdout && !run.settings.list && !run.settings.test;
    if (!run.settings.no_header && flagged && names_a_file &&
        (saved_char <= 0 || saved_char == '/' || saved_char == '\\' || saved_char == ':')) {
        report_operand(run, name, ": saved filename character not usable -- no change\n");
        return false;
    }
    std::memcpy(out_name, name, len + 1);
    if (run.settings.no_header) {
        out_name[len >= 2 ? len - 2 : 0] = '\0';
    } else if (flagged) {
        if (len > 0) out_name[len - 1] = static_cast<char>(saved_char);
        if (names_a_file) report_restored_char(run, name);
    } else if (len >= 2 && out_name[len - 2] == '.') {
        out_name[len - 2] = '\0';
    } else if (len > 0) {
        out_name[len - 1] = '\0';
    }
    return true;
}
