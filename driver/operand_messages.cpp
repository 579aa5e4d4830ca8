// The messages about an operand, each with the note it gives the run's status.
#include "driver/operand_messages.h"

#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/stream.h"

#include <cerrno>

void report_operand(const char* name, const char* why) {
    if (name != nullptr) write_error_name(name);
    write_error_text(why);
}

void report_operand_warning(Run& run, const char* name, const char* why) {
    report_operand(name, why);
    note_operand_warning(run);
}

void report_operand_error(Run& run, const char* name, const char* why) {
    report_operand(name, why);
    note_operand_error(run);
}

void report_operand_perror(Run& run, const char* name) {
    write_perror(name);
    note_operand_error(run);
}

void report_on_own_line(Run& run, const char* name, const char* why) {
    end_open_error_line();
    report_operand_error(run, name, why);
}

void report_passed_over(const Run& run, const char* path, const char* why) {
    if (!run.settings.silent) report_operand(path, why);
}

void open_report_line(const char* name) {
    report_operand(name, ": ");
}

void report_unopened_operand(Run& run, const char* name, int folder, const char* entry,
                             bool links_refused) {
    int saved = errno;
    FileStatus status;
    // A folder is walked only with -r; one that cannot even be opened is a folder all the same.
    if (saved == ELOOP && links_refused) {
        // A link put in place since the name was looked at.
        report_operand_warning(run, name, ": is a symbolic link -- no change\n");
    } else if (saved == EISDIR ||
               (read_file_status(folder, entry, &status) == 0 && is_folder(status))) {
        report_operand_warning(run, name, ": is a folder -- no change\n");
    } else {
        errno = saved;
        report_operand_perror(run, name);
    }
}

bool input_is_standard_output(Run& run, const char* name) {
    if (!run.settings.to_stdout && !run.settings.list) return false;
    const FileStatus& output = run.standard_output;
    FileStatus input;
    if (!run.standard_output_known || !is_regular_file(output) || read_input_status(&input) != 0 ||
        input.device != output.device || input.inode != output.inode)
        return false;
    // As for a file this run wrote and would read again: the operand is not done.
    report_operand_error(run, name, ": is the output -- no change\n");
    return true;
}

bool ask_overwrite(const char* out_name) {
    write_error_name(out_name);
    write_error_text(" already exists;");
    write_error_text(" do you wish to overwrite ");
    write_error_name(out_name);
    write_error_text(" (y or n)? ");

    uint8_t answer[2] = {'n', 0};
    long got = read_error_handle_text(answer, 2);
    // The second byte holds the last byte read, so that a line read whole by the first read (an
    // empty line is a lone line feed) ends the reading.
    if (got == 1) answer[1] = answer[0];
    if (got != 0) {
        while (answer[1] != '\n') {
            long one = read_error_handle_text(&answer[1], 1);
            if (one < 0) {
                write_perror("stderr");
                break;
            }
            if (one == 0) break;
        }
    }
    if (answer[0] != 'y') {
        write_error_text("\tnot overwritten\n");
        return false;
    }
    return true;
}

bool header_accepted(const char* name, HeaderVerdict verdict, int bits) {
    switch (verdict) {
    case header_ok: return true;
    case header_not_compressed:
    case header_incomplete:  // the input ended inside it: its bytes are missing
        write_error_name(name);
        write_error_text(": not in compressed format\n");
        return false;
    case header_too_wide:
        write_error_name(name);
        write_error_format(": compressed with %d bits, can only handle %d bits\n", bits,
                           static_cast<int>(header_width_limit));
        return false;
    }
    return false;
}

void report_stopped_expansion(const char* name, bool name_shown, bool cut_short) {
    if (!name_shown) {
        write_error_name(name);
        write_error_text(": ");
    }
    if (cut_short)
        write_error_text("compressed data cut short\n");
    else
        write_error_text("damaged compressed data, expansion stopped\n");
}
