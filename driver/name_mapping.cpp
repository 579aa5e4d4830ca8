// File name mapping between a file and its compressed form, within MS-DOS's three extension
// characters: FILE becomes FILE.Z, FILE.C becomes FILE.CZ, and FILE.TXT becomes FILE.TXZ with the
// T kept in the stream header so that expansion can put it back. With --long-names, NAME becomes
// NAME.Z whatever its extension and NAME.Z comes back as NAME; other names expand as without it.
//
// Extensions are looked for in the final path component only: a dot in a folder name (..\README,
// DIR.X/FOO) is not an extension of the file.
#include "driver/name_mapping.h"

#include "driver/command_line.h"
#include "driver/walk_tree.h"
#include "platform/console.h"

#include <cstring>

namespace {

// The last '.' of the final component of name, or nullptr.
char* extension_dot(char* name) {
    return std::strrchr(const_cast<char*>(base_name(name)), '.');
}

// Copies operand into a buffer of name_capacity bytes, leaving room for the two characters a
// suffix may add.
bool copy_with_suffix_room(const char* operand, char* buffer) {
    size_t len = std::strlen(operand);
    if (len + 3 > (walk_in_progress() ? name_capacity : operand_capacity)) {
        write_error_name(operand);
        write_error_text(": file name too long -- no change\n");
        return false;
    }
    std::memcpy(buffer, operand, len + 1);
    return true;
}

}  // namespace

bool refuse_compressed_suffix(const char* operand) {
    size_t len = std::strlen(operand);
    // Whole names map one to one: NAME.Z becomes NAME.Z.Z and expands back to NAME.Z.
    if (len == 0 || settings.long_names) return false;
    char last = operand[len - 1];
    if (last != 'Z' && last != 'z') return false;
    char suffix[2] = {last, '\0'};
    write_error_name(operand);
    write_error_format(": already has %s suffix -- no change\n", suffix);
    return true;
}

bool packed_name(const char* operand, uint8_t* ext_char) {
    *ext_char = 0;
    if (!copy_with_suffix_room(operand, out_name)) return false;
    if (settings.long_names) {
        std::strcat(out_name, ".Z");
        return true;
    }
    char* dot = extension_dot(out_name);
    if (!settings.to_stdout && dot != nullptr && std::strlen(dot) > 3) {
        // A walk names the file as it found it; a base name alone could be anywhere in the tree.
        write_error_name(walking() ? operand : base_name(out_name));
        write_error_text(": part of filename extension will be replaced by Z\n");
    }
    if (dot == nullptr) {
        std::strcat(out_name, ".Z");
        return true;
    }
    if (std::strlen(dot) > 3) {
        if (settings.save_ext_char) *ext_char = static_cast<uint8_t>(dot[3]);
        dot[3] = '\0';
    }
    std::strcat(out_name, "Z");
    return true;
}

bool complete_input_name(const char* operand, char* name) {
    if (!copy_with_suffix_room(operand, name)) return false;
    size_t len = std::strlen(name);
    char* dot = extension_dot(name);
    if (dot != nullptr && upper_case(name[len - 1]) == 'Z') return true;
    if (dot == nullptr || settings.long_names) {
        std::strcat(name, ".Z");
        return true;
    }
    if (std::strlen(dot) > 3) dot[3] = '\0';
    std::strcat(name, "Z");
    return true;
}

bool restored_name(const char* name, bool flagged, int saved_char) {
    size_t len = std::strlen(name);
    // A whole name is all there is: a saved character, which only an 8.3 name can have lost, is
    // not put in.
    if (settings.long_names && len > 2 && std::strcmp(name + len - 2, ".Z") == 0) {
        std::memcpy(out_name, name, len - 2);
        out_name[len - 2] = '\0';
        return true;
    }
    // A saved character that is NUL or a path separator would change which file is written; with
    // -c, -l and -t nothing is written under the name.
    const bool names_a_file = !settings.to_stdout && !settings.list && !settings.test;
    if (!settings.no_header && flagged && names_a_file &&
        (saved_char <= 0 || saved_char == '/' || saved_char == '\\' || saved_char == ':')) {
        write_error_name(name);
        write_error_text(": saved filename character not usable -- no change\n");
        return false;
    }
    std::memcpy(out_name, name, len + 1);
    if (settings.no_header) {
        out_name[len >= 2 ? len - 2 : 0] = '\0';
    } else if (flagged) {
        if (len > 0) out_name[len - 1] = static_cast<char>(saved_char);
        if (names_a_file) {
            // In a walk the line says which file it is about.
            if (walking()) {
                write_error_name(name);
                write_error_text(": ");
            }
            write_error_text("Restoring filename char.\n");
        }
    } else if (len >= 2 && out_name[len - 2] == '.') {
        out_name[len - 2] = '\0';
    } else if (len > 0) {
        out_name[len - 1] = '\0';
    }
    return true;
}
