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
