// One file operand, in either direction: names, the input and its header, the overwrite
// question, the output file, the codec, and finishing.
//
// Only regular files are replaced in place: a device, FIFO or socket is refused before anything is
// created (with -c it is read as usual), and without -f so are a symbolic link and a file with
// other hard links, whose replacement would not be the file the other names lead to. The output
// file never replaces anything by being written: it is made under a temporary name and renamed
// onto its final name when complete, so an existing file there (after "y" or with -f) stays until
// then, and whatever was planted under the name, a symbolic link included, is replaced and not
// written through. An output that leads to the input file itself is refused before anything is
// created. All of it happens within the operand's folder, opened once before the input is.
#include "driver/codec_loop.h"
#include "driver/abrupt_end.h"
#include "driver/expand_stream.h"
#include "driver/finish_file.h"
#include "driver/list_and_test.h"
#include "driver/name_mapping.h"
#include "driver/operand_messages.h"
#include "driver/output_file.h"
#include "driver/run_modes.h"
#include "driver/walk_tree.h"
#include "driver/written_outputs.h"
#include "lzw/stream/stream_header.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/folder.h"
#include "platform/progress.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// True when out_name leads to the input file (status opened), by a link or by the same name.
bool output_is_input(const Operand& op, const FileStatus& opened) {
    FileStatus output;
    if (read_file_status(op.folder, folder_entry(op.out_name), &output) != 0) return false;
    return opened.device == output.device && opened.inode == output.inode;
}

// Binds the input to name; false, with the message written, when the operand is to be skipped.
// opened gets the input's status as it was opened.
// Makes the folder the walk holds for the file the operand's folder, in which every step of the
// operand names its files: the file is never reached by its path. False, with errno set, when it
// cannot be had.
bool use_walked_folder(Operand& op) {
    close_folder(op.folder);
    op.folder = copy_folder(op.walked->folder);
    return op.folder >= 0;
}

// False, after a message naming input, when the output worked out for a file in the walk does not
// lie in the folder being walked.
bool output_in_walked_folder(Run& run, const char* input) {
    const Operand& op = run.operand;
    if (op.walked == nullptr) return true;
    const size_t prefix = op.walked->folder_path_length;
    const char* output = op.out_name;
    if (std::strlen(output) > prefix &&
        std::strncmp(output, op.walked->path.c_str(), prefix) == 0 &&
        std::strchr(output + prefix, '/') == nullptr)
        return true;
    report_operand(run, input, ": output ");
    report_operand_warning(run, output, " is not in the folder being walked -- no change\n");
    return false;
}

bool open_operand(Run& run, const char* name, const char* mode, FileStatus* opened) {
    const RunSettings& settings = run.settings;
    Operand& op = run.operand;
    const bool walking = op.walked != nullptr;
    // With -c, -l and -t nothing is replaced: a named operand is read as it is, through a link
    // too. A file met in a walk is read only as the regular file it was found to be.
    const bool replaces = !settings.to_stdout && !settings.list && !settings.test;
    if (!replaces && !walking) {
        if (bind_input_file(run.input, name, mode)) return !input_is_standard_output(run, name);
        report_unopened_operand(run, name, current_folder_fd, name, false);
        return false;
    }
    // Replacing a link would put a plain file in place of the link, or split one file in two
    // names with different content: only -f does that. A walk never follows a link.
    const bool links_refused = walking || !settings.no_prompt;
    FileStatus named;
    // A file met in a walk is named within the folder the walk holds, never by its path.
    if (!(walking ? use_walked_folder(op) : open_operand_folder(op, name))) {
        report_operand_perror(run, name);
        return false;
    }
    const char* entry = folder_entry(name);
    if (links_refused && read_link_status(op.folder, entry, &named) == 0 &&
        is_symbolic_link(named)) {
        report_operand_warning(run, name, ": is a symbolic link -- no change\n");
        return false;
    }
    InputBinding bound = bind_regular_input_file(run.input, op.folder, entry, mode, !links_refused);
    if (bound == input_not_opened) {
        report_unopened_operand(run, name, op.folder, entry, links_refused);
        return false;
    }
    if (bound == input_bound && read_input_status(run.input, opened) != 0) {
        report_operand_perror(run, name);
        return false;
    }
    if (bound == input_not_regular) {
        report_operand_warning(run, name, ": not a regular file -- no change\n");
        return false;
    }
    if (input_is_standard_output(run, name)) return false;
    if (replaces && !settings.no_prompt && opened->links > 1) {
        char why[64];
        std::snprintf(why, sizeof why, ": has %llu other links -- no change\n",
                      static_cast<unsigned long long>(opened->links - 1));
        report_operand_warning(run, name, why);
        return false;
    }
    // Read and then replaced, an output of an earlier operand would take that operand's content
    // with it.
    if (written_by_this_run(run.written, *opened)) {
        report_operand_error(run, name, ": is the output -- no change\n");
        return false;
    }
    return true;
}

// True, after a message naming both files, when out_name is a file this run has written: a second
// input with the same output name would replace the first one's result.
bool output_written_by_this_run(Run& run, const char* name) {
    const Operand& op = run.operand;
    FileStatus existing;
    if (read_link_status(op.folder, folder_entry(op.out_name), &existing) != 0 ||
        !written_by_this_run(run.written, existing))
        return false;
    report_operand(run, name, ": output ");
    report_operand_error(run, op.out_name, " was written by this run -- no change\n");
    return true;
}

}  // namespace

void process_operand(Run& run, const char* operand, const WalkedFile* walked) {
    const RunSettings& settings = run.settings;
    Operand& op = run.operand;
    char* const out_name = op.out_name;
    run.status = 0;
    uint8_t ext_char = 0;
    // Cleared before out_name changes, so that an interrupt never meets a half-made name.
    op.output_open = 0;
    op.walked = walked;
    op.long_path = walked != nullptr;

    const char* name = operand;
    FileStatus opened = {};
    if (settings.expand) {
        if (!complete_input_name(run, operand, op.input_name)) return note_operand_error(run);
        name = op.input_name;
        if (!open_operand(run, name, "rb", &opened)) return;
        StreamHeader header = {0, -1};
        if (!settings.no_header) {
            HeaderVerdict verdict = read_input_header(run, &header);
            // A read error is not the end of the file: the header was not seen at all.
            if (run.input.error) return report_read_error(run, name);
            // A walk takes names, not streams: a file that is none of this format's is not its
            // business (x.gz, changelog.z).
            if (walked != nullptr &&
                (verdict == header_not_compressed || verdict == header_incomplete))
                return report_passed_over(run, name, ": not in compressed format -- passed over\n");
            if (!header_accepted(run, name, verdict, input_header_bits(run)))
                return note_operand_error(run);
        }
        if (!restored_name(run, name, (header.flags & flag_saved_char) != 0, header.saved_char))
            return note_operand_error(run);
        // -l and -t write nothing: the stream is only counted.
        if (settings.list || settings.test) {
            if (!examine_stream(run, name, out_name)) note_operand_error(run);
            return;
        }
    } else {
        if (refuse_compressed_suffix(run, operand)) return note_operand_warning(run);
        if (!open_operand(run, operand, settings.convert_lines ? "rt" : "rb", &opened)) return;
        if (!packed_name(run, operand, &ext_char)) return note_operand_error(run);
    }

    bool replace = settings.no_prompt;
    if (!settings.to_stdout) {
        if (!output_in_walked_folder(run, name)) return;
        if (output_is_input(op, opened)) {
            report_operand(run, name, ": output ");
            return report_operand_warning(run, out_name,
                                          " is the input file itself -- no change\n");
        }
        if (output_written_by_this_run(run, name)) return;
        FileStatus existing;
        const char* out_entry = folder_entry(out_name);
        if (!replace && read_file_status(op.folder, out_entry, &existing) == 0) {
            if (!ask_overwrite(run, out_name)) return note_operand_warning(run);
            replace = true;
        }
        // What the rename at the end could not replace, or may not: a folder, or anything at all
        // (a dangling link included) when no overwrite was allowed.
        if (read_link_status(op.folder, out_entry, &existing) == 0 &&
            (is_folder(existing) || !replace)) {
            errno = is_folder(existing) ? EISDIR : EEXIST;
            return report_operand_perror(run, out_name);
        }
        if (!create_output(run, settings.expand && settings.convert_lines ? "wt" : "wb"))
            return report_operand_perror(run, out_name);
        // With --recover the reports come first, and the line after them.
        if (!settings.silent && !settings.recover) open_report_line(run, name);
    }

    ExpansionOutcome outcome = expansion_sound;
    // With -v and a file of ours, "name: " already stands on the line.
    bool name_shown = !settings.silent && !settings.to_stdout && !settings.recover;
    progress_begin(run.progress, name, name_shown, true, run.input, run.output);
    if (settings.expand)
        outcome = expand_stream(run, name, &name_shown);
    else
        compress_current_input(run, ext_char);
    progress_end(run.progress, run.console);
    if (run.input.error) {
        // A short input would give a short output that replaced the whole file.
        if (name_shown) break_report_line(run);
        input_failure(run, name);
    }
    if (outcome != expansion_sound) {
        note_operand_error(run);
        if (!settings.recover) {
            report_stopped_expansion(run, name, name_shown, outcome == expansion_cut_short);
            if (!settings.to_stdout) discard_output(run);
            return;
        }
    }
    // What was recovered is kept, beside the compressed file (--recover keeps the input).
    if (settings.recover && !settings.silent && !settings.to_stdout) open_report_line(run, name);
    // Written whole, larger or not: there was nothing to replace.
    if (settings.to_stdout) return;

    // The output stays marked ours until finish_file has renamed it or removed it.
    finish_file(run, name, out_name, opened, replace);
}
