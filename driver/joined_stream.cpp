// Several operands compressed with -c: one stream of their concatenation, since the format has no
// end marker and a second stream after the first would be read as more codes of the first.
//
// The operands are bound one after another as parts of a chained input while the encoder runs,
// each checked, opened and reported as a single operand would be; one that cannot be read is
// reported and left out, and the stream goes on with the next. A folder operand is walked while
// the stream is made, each of its files opened within the folder the walk holds.
#include "driver/codec_loop.h"
#include "driver/command_line.h"
#include "driver/name_mapping.h"
#include "driver/operand_messages.h"
#include "driver/run_modes.h"
#include "driver/walk_tree.h"
#include "platform/console.h"
#include "platform/folder.h"
#include "platform/progress.h"
#include "platform/stream.h"

namespace {

const std::vector<const char*>* parts = nullptr;
size_t next_part = 0;
const char* part_name = nullptr;
// Set while a folder operand is walked: its files are the next parts.
bool walk_open = false;
WalkedFile walked;

// Binds the next file of the walk in progress that can be read, within the folder the walk holds
// (never by its path); false when the walk is over.
bool bind_next_walked_file(const char* mode) {
    while (next_walked_file(&walked)) {
        const char* path = walked.path.c_str();
        if (!bind_input_opened(open_regular_entry(walked.folder, walked.entry), mode)) {
            report_unopened_operand(path, walked.folder, walked.entry, true);
            continue;
        }
        if (input_is_standard_output(path)) continue;
        part_name = path;
        return true;
    }
    walk_open = false;
    return false;
}

// Binds the next operand that can be read; false when none is left.
bool bind_next_operand() {
    const char* mode = settings.convert_lines ? "rt" : "rb";
    for (;;) {
        if (walk_open && !bind_next_walked_file(mode)) continue;
        if (!walk_open) {
            if (next_part == parts->size()) break;
            const char* operand = (*parts)[next_part++];
            if (walks_operand(operand)) {
                walk_open = begin_walk(operand);
                continue;
            }
            if (refuse_compressed_suffix(operand)) {
                note_operand_warning();
                continue;
            }
            if (!bind_input_file(operand, mode)) {
                report_unopened_operand(operand, current_folder_fd, operand, true);
                continue;
            }
            if (input_is_standard_output(operand)) continue;
            part_name = operand;
        }
        // Also names the operand in a message about the output, as for a single operand.
        uint8_t ext_char;
        if (!packed_name(part_name, &ext_char)) {
            note_operand_error();
            continue;
        }
        progress_begin(part_name, false, true);
        return true;
    }
    release_input();
    return false;
}

}  // namespace

bool next_input_part() {
    // Asked again after the last part, the chain stays at its end.
    if (part_name == nullptr) return false;
    progress_end();
    if (current_input.error) {
        write_perror_code(part_name, current_input.error_code);
        note_operand_error();
    }
    part_name = nullptr;
    return bind_next_operand();
}

void compress_to_one_stream(const std::vector<const char*>& operands) {
    parts = &operands;
    next_part = 0;
    if (!bind_next_operand()) return;
    codec_settings.show_statistics = !settings.silent;
    // The stream has no single name, so no extension character is saved.
    compress_current_input(0);
    if (!settings.silent) write_error_text("\n");
}
