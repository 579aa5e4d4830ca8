// Several operands compressed with -c: one stream of their concatenation, since the format has no
// end marker and a second stream after the first would be read as more codes of the first.
//
// The operands are bound one after another as parts of a chained input while the encoder runs,
// each checked, opened and reported as a single operand would be; one that cannot be read is
// reported and left out, and the stream goes on with the next. A folder operand is walked while
// the stream is made, each of its files opened within the folder the walk holds.
#include "driver/codec_loop.h"
#include "driver/name_mapping.h"
#include "driver/operand_messages.h"
#include "driver/run_modes.h"
#include "driver/walk_tree.h"
#include "platform/console.h"
#include "platform/folder.h"
#include "platform/progress.h"
#include "platform/stream.h"

namespace {

// The parts of the stream as they are bound.
struct JoinedInput {
    const std::vector<const char*>* operands;
    size_t next_operand;
    const char* part_name;  // the part bound now (null when none is)
    // Set while a folder operand is walked: its files are the next parts.
    bool walk_open;
    Walk walk;
    WalkedFile walked;
};

// Binds the next file of the walk in progress that can be read, within the folder the walk holds
// (never by its path); false when the walk is over.
bool bind_next_walked_file(Run& run, JoinedInput& j, const char* mode) {
    while (next_walked_file(run, j.walk, &j.walked)) {
        const char* path = j.walked.path.c_str();
        if (!bind_input_opened(run.input, open_regular_entry(j.walked.folder, j.walked.entry),
                               mode)) {
            report_unopened_operand(run, path, j.walked.folder, j.walked.entry, true);
            continue;
        }
        if (input_is_standard_output(run, path)) continue;
        j.part_name = path;
        run.operand.long_path = true;
        return true;
    }
    end_walk(j.walk);
    j.walk_open = false;
    return false;
}

// Binds the next operand that can be read; false when none is left.
bool bind_next_operand(Run& run, JoinedInput& j) {
    const char* mode = run.settings.convert_lines ? "rt" : "rb";
    for (;;) {
        if (j.walk_open && !bind_next_walked_file(run, j, mode)) continue;
        if (!j.walk_open) {
            run.operand.long_path = false;
            if (j.next_operand == j.operands->size()) break;
            const char* operand = (*j.operands)[j.next_operand++];
            if (walks_operand(run, operand)) {
                j.walk_open = begin_walk(run, j.walk, operand);
                continue;
            }
            if (refuse_compressed_suffix(run, operand)) {
                note_operand_warning(run);
                continue;
            }
            if (!bind_input_file(run.input, operand, mode)) {
                report_unopened_operand(run, operand, current_folder_fd, operand, true);
                continue;
            }
            if (input_is_standard_output(run, operand)) continue;
            j.part_name = operand;
        }
        // Also names the operand in a message about the output, as for a single operand.
        uint8_t ext_char;
        if (!packed_name(run, j.part_name, &ext_char)) {
            note_operand_error(run);
            continue;
        }
        progress_begin(run.progress, j.part_name, false, true, run.input, run.output);
        return true;
    }
    release_input(run.input);
    return false;
}

// The part bound now has no more data (its end, a Ctrl-Z in text mode, or a read error, reported
// here): binds the next that can be read; false when none is left.
bool next_input_part(Run& run, void* parts) {
    JoinedInput& j = *static_cast<JoinedInput*>(parts);
    // Asked again after the last part, the chain stays at its end.
    if (j.part_name == nullptr) return false;
    progress_end(run.progress, run.console);
    if (run.input.error) report_read_error(run, j.part_name);
    j.part_name = nullptr;
    return bind_next_operand(run, j);
}

}  // namespace

void compress_to_one_stream(Run& run, const std::vector<const char*>& operands) {
    JoinedInput j;
    j.operands = &operands;
    j.next_operand = 0;
    j.part_name = nullptr;
    j.walk_open = false;
    if (!bind_next_operand(run, j)) return;
    run.codec_settings.show_statistics = !run.settings.silent;
    // The stream has no single name, so no extension character is saved.
    const InputParts parts = {next_input_part, &j};
    compress_current_input(run, 0, &parts);
    run.operand.long_path = false;
    end_report_line(run);
}
