// Several operands compressed with -c: one stream of their concatenation, since the format has no
// end marker and a second stream after the first would be read as more codes of the first.
//
// The operands are bound one after another as parts of a chained input while the encoder runs,
// each checked, opened and reported as a single operand would be; one that cannot be read is
// reported and left out, and the stream goes on with the next.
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

// Binds the next operand that can be read; false when none is left.
bool bind_next_operand() {
    while (next_part < parts->size()) {
        const char* operand = (*parts)[next_part++];
        if (refuse_compressed_suffix(operand)) {
            note_operand_warning();
            continue;
        }
        if (!bind_part_input(operand, settings.convert_lines ? "rt" : "rb")) {
            report_unopened_operand(operand, current_folder_fd, operand, true);
            continue;
        }
        // Also names the operand in a message about the output, as for a single operand.
        uint8_t ext_char;
        if (!packed_name(operand, &ext_char)) {
            note_operand_error();
            continue;
        }
        part_name = operand;
        progress_begin(operand, false, true);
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
