// The output's temporary name and its creation and removal, and the folder an operand is worked
// on in.
//
// The name is ".NAME.morvek-tmp-XXXXXX" in the folder of the final name NAME: hidden, it says which
// file it was to become and that it is a leftover when a killed run leaves it behind. It is made
// exclusively and owner-only, so nothing planted under it is written through or read meanwhile.
#include "driver/output_file.h"

#include "driver/operand_messages.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/interrupt.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr char temp_suffix[] = ".morvek-tmp-XXXXXX";
// The longest name one folder entry may have on the systems this runs on.
constexpr size_t entry_capacity = 255;

// Only '/' parts folders here: a backslash or colon is part of a file's name on this system.
size_t folder_length(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
}

bool make_temp_name(char* temp_name, const char* final_name) {
    size_t folder_len = folder_length(final_name);
    const char* base = final_name + folder_len;
    size_t base_len = std::strlen(base);
    // A long final name is cut in the temporary one, so that the entry still fits.
    size_t room = entry_capacity - 1 - (sizeof temp_suffix - 1);
    if (base_len > room) base_len = room;
    if (folder_len + 1 + base_len + sizeof temp_suffix > temp_name_capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    char* p = temp_name;
    std::memcpy(p, final_name, folder_len);
    p += folder_len;
    *p++ = '.';
    std::memcpy(p, base, base_len);
    p += base_len;
    std::memcpy(p, temp_suffix, sizeof temp_suffix);
    return true;
}

}  // namespace

bool make_aside_name(char* aside_name, const char* name, uint32_t draw) {
    if (!make_temp_name(aside_name, name)) return false;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    char* tail = aside_name + std::strlen(aside_name) - 6;
    for (int k = 0; k < 6; ++k, draw /= 36) tail[k] = digits[draw % 36];
    return true;
}

bool is_temporary_name(const char* entry) {
    const size_t tail = 6;
    const size_t fixed = sizeof temp_suffix - 1 - tail;
    size_t len = std::strlen(entry);
    // The leading '.', a final name of at least one character, the suffix.
    if (entry[0] != '.' || len < 2 + fixed + tail) return false;
    const char* suffix = entry + len - fixed - tail;
    if (std::strncmp(suffix, temp_suffix, fixed) != 0) return false;
    for (const char* p = suffix + fixed; *p != '\0'; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
            return false;
    return true;
}

bool create_output(Run& run, const char* mode) {
    Operand& op = run.operand;
    const char* out_name = op.out_name;
    // Found out here rather than by the rename at the end, which would end the run.
    if (std::strlen(out_name + folder_length(out_name)) > entry_capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!make_temp_name(op.temp_name, out_name)) return false;
    // An interrupt between creating the file and marking it ours would leave it behind.
    const InterruptHold hold = hold_interrupt();
    bool created = bind_output_temporary(run.output, op.folder,
                                         op.temp_name + folder_length(op.temp_name), mode);
    if (created) op.output_open = 1;
    int saved = errno;
    release_interrupt(hold);
    errno = saved;
    return created;
}

void discard_output(Run& run) {
    Operand& op = run.operand;
    close_output(run.output);
    // Still marked ours until it is gone, so that an interrupt meanwhile removes it too.
    if (remove_file(op.folder, folder_entry(op.temp_name)) != 0)
        report_operand_perror(run, op.temp_name);
    op.output_open = 0;
}

void folder_of(const char* name, char* folder) {
    size_t len = folder_length(name);
    if (len == 0) {
        std::strcpy(folder, ".");
        return;
    }
    std::memcpy(folder, name, len);
    folder[len] = '\0';
}

const char* folder_entry(const char* name) {
    const char* entry = name + folder_length(name);
    return *entry == '\0' ? "." : entry;
}

bool open_operand_folder(Operand& op, const char* name) {
    close_folder(op.folder);
    op.folder = -1;
    char folder[name_capacity];
    folder_of(name, folder);
    op.folder = open_folder(folder);
    return op.folder >= 0;
}
