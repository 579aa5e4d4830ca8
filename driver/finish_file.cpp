// Finishing a file: the output takes over the input's permission bits and times and the input
// goes, or a compression that came out larger than its input is undone.
//
// The output was created readable and writable by its owner only; it gets the input's bits here,
// once it holds all of its data.
#include "driver/finish_file.h"

#include "driver/command_line.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstdlib>

void finish_file(const char* in_name, const char* new_name) {
    // On every system this program runs on the file can be closed outright. A close can still
    // report data that never reached the disk; the output is then worthless and the input must stay.
    if (close_output() != 0) {
        write_perror(new_name);
        remove_file(new_name);
        std::exit(1);
    }

    FileStatus input;
    if (read_file_status(in_name, &input) != 0) {
        write_perror(in_name);
        return;
    }

    if (run_status == 2 && !settings.keep_larger) {
        if (!settings.silent) write_error_text(" -- file unchanged");
        if (remove_file(new_name) != 0) write_perror(new_name);
        return;
    }

    run_status = 0;
    if (set_permission_bits(new_name, input.mode & 0x0FFFu) != 0) write_perror(new_name);
    set_file_times(new_name, input);
    if (remove_file(in_name) != 0) write_perror(in_name);
    if (!settings.silent) {
        write_error_text(" -- replaced with ");
        write_error_text(new_name);
    }
}
