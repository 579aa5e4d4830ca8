// The reports for an operand that could not be opened for reading, and for one that is the run's
// own standard output.
#include "driver/operand_messages.h"

#include "driver/command_line.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/stream.h"

#include <cerrno>

void report_unopened_operand(const char* name, int folder, const char* entry, bool links_refused) {
    int saved = errno;
    FileStatus status;
    // A folder is walked only with -r; one that cannot even be opened is a folder all the same.
    if (saved == ELOOP && links_refused) {
        // A link put in place since the name was looked at.
        write_error_name(name);
        write_error_text(": is a symbolic link -- no change\n");
        note_operand_warning();
    } else if (saved == EISDIR ||
               (read_file_status(folder, entry, &status) == 0 && is_folder(status))) {
        write_error_name(name);
        write_error_text(": is a folder -- no change\n");
        note_operand_warning();
    } else {
        errno = saved;
        write_perror(name);
        note_operand_error();
    }
}

bool input_is_standard_output(const char* name) {
    if (!settings.to_stdout && !settings.list) return false;
    static FileStatus output;
    static const bool output_known = read_descriptor_status(1, &output) == 0;
    FileStatus input;
    if (!output_known || !is_regular_file(output) || read_input_status(&input) != 0 ||
        input.device != output.device || input.inode != output.inode)
        return false;
    write_error_name(name);
    write_error_text(": is the output -- no change\n");
    // As for a file this run wrote and would read again: the operand is not done.
    note_operand_error();
    return true;
}
