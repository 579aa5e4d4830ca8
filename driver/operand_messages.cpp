// The messages about an operand, each with the note it gives the run's status.
#include "driver/operand_messages.h"

#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/stream.h"

#include <cerrno>

// The status is left alone here, so a message can be built from two calls: process_operand writes
// the input's name with ": output " through this function, then hands out_name to
// report_operand_warning or report_operand_error, and the operand is noted once. Nothing is added
// after why, which has to bring its own punctuation and line feed.
void report_operand(Run& run, const char* name, const char* why) {
    if (name != nullptr) write_error_name(run.console, name);
    write_error_text(run.console, why);
}

void report_operand_warning(Run& run, const char* name, const char* why) {
    report_operand(run, name, why);
    note_operand_warning(run);
}

void report_operand_error(Run& run, const char* name, const char* why) {
    report_operand(run, name, why);
    note_operand_error(run);
}

void report_operand_perror(Run& run, const char* name) {
    // Runs before the note because the text comes from errno, which a call in between could
    // change.
    write_perror(run.console, name);
    note_operand_error(run);
}

void report_on_own_line(Run& run, const char* name, const char* why) {
    end_open_error_line(run.console);
    report_operand_error(run, name, why);
}

void report_passed_over(Run& run, const char* path, const char* why) {
    if (!run.settings.silent) report_operand(run, path, why);
}

void open_report_line(Run& run, const char* name) {
    report_operand(run, name, ": ");
}

void end_report_line(Run& run, const char* outcome, const char* name) {
    // open_report_line makes no such test: process_operand checks silent before calling it. Both
    // ends of the line must stay under the same condition, or an outcome would appear without its
    // name.
    if (run.settings.silent) return;
    write_error_text(run.console, outcome);
    if (name != nullptr) write_error_name(run.console, name);
    write_error_text(run.console, "\n");
}

void break_report_line(Run& run) {
    write_error_text(run.console, "\n");
}

void report_failure(Run& run, const char* name, int code) {
    // The code is passed in, so errno may have changed since the failure; the operand's status is
    // not touched.
    write_perror_code(run.console, name, code);
}

void report_read_error(Run& run, const char* name) {
    // Uses the code kept with the input, since errno may have been overwritten after the read
    // failed.
    write_perror_code(run.console, name, run.input.error_code);
    note_operand_error(run);
}

void report_restored_char(Run& run, const char* name) {
    // In a walk the line says which file it is about.
    report_operand(run, run.operand.walked != nullptr ? name : nullptr,
                   run.operand.walked != nullptr ? ": Restoring filename char.\n"
                                                 : "Restoring filename char.\n");
}

void report_unopened_operand(Run& run, const char* name, int folder, const char* entry,
                             bool links_refused) {
    // The status lookup below can overwrite errno, so the reason for the failed open is saved
    // first and put back before report_operand_perror reads it.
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
    // The device and inode must both match, because inode numbers repeat across devices. The
    // input's status is taken from the bound stream and not from name, so the comparison holds
    // even if the name now leads elsewhere.
    if (!run.standard_output_known || !is_regular_file(output) ||
        read_input_status(run.input, &input) != 0 || input.device != output.device ||
        input.inode != output.inode)
        return false;
    // As for a file this run wrote and would read again: the operand is not done.
    report_operand_error(run, name, ": is the output -- no change\n");
    return true;
}

bool ask_overwrite(Run& run, const char* out_name) {
    write_error_name(run.console, out_name);
    write_error_text(run.console, " already exists;");
    write_error_text(run.console, " do you wish to overwrite ");
    write_error_name(run.console, out_name);
    write_error_text(run.console, " (y or n)? ");

    // Starts as a refusal, so end of input before any answer leaves the existing file alone.
    uint8_t answer[2] = {'n', 0};
    long got = read_error_handle_text(run.console, answer, 2);
    // The second byte holds the last byte read, so that a line read whole by the first read (an
    // empty line is a lone line feed) ends the reading.
    if (got == 1) answer[1] = answer[0];
    if (got != 0) {
        // Reads off the rest of the line, which would otherwise answer the next question. For
        // "yes" and a line feed, the first read takes "ye", then "s" and the line feed pass
        // through answer[1], leaving the "y" in answer[0] untouched. A first read that failed also
        // comes here, and a second failure is reported.
        while (answer[1] != '\n') {
            long one = read_error_handle_text(run.console, &answer[1], 1);
            if (one < 0) {
                write_perror(run.console, "stderr");
                break;
            }
            if (one == 0) break;
        }
    }
    // Only a lower-case y agrees; "Y", an empty line and anything else keep the file.
    if (answer[0] != 'y') {
        write_error_text(run.console, "\tnot overwritten\n");
        return false;
    }
    return true;
}

bool header_accepted(Run& run, const char* name, HeaderVerdict verdict, int bits) {
    switch (verdict) {
    case header_ok: return true;
    case header_not_compressed:
    case header_incomplete:  // the input ended inside it: its bytes are missing
        write_error_name(run.console, name);
        write_error_text(run.console, ": not in compressed format\n");
        return false;
    case header_too_wide:
        write_error_name(run.console, name);
        write_error_format(run.console, ": compressed with %d bits, can only handle %d bits\n",
                           bits, static_cast<int>(header_width_limit));
        return false;
    }
    // Reached only for a value outside the listed verdicts, which is refused without a message.
    return false;
}

void report_stopped_expansion(Run& run, const char* name, bool name_shown, bool cut_short) {
    // With name_shown the line already begins with "name: ", and repeating it would print the name
    // twice. The status is not set here; process_operand notes the error before calling.
    if (!name_shown) {
        write_error_name(run.console, name);
        write_error_text(run.console, ": ");
    }
    if (cut_short)
        write_error_text(run.console, "compressed data cut short\n");
    else
        write_error_text(run.console, "damaged compressed data, expansion stopped\n");
}

void report_recovery_stretch(Run& run, const char* name, RecoverStep step, const DamageStretch& s,
                             uint64_t output_base) {
    // Variadic arguments are not converted to fit the format, so each offset is cast to the exact
    // type %llu expects.
    const auto at = [](uint64_t n) { return static_cast<unsigned long long>(n); };
    // The subtraction is unsigned, so output_base must not exceed either offset. With a base of
    // 1000, offsets 1500 and 1600 become 500 and 600.
    const uint64_t out_from = s.output_from - output_base;
    const uint64_t out_to = s.output_to - output_base;
    Console& console = run.console;
    write_error_name(console, name);
    if (step == recover_cut_short) {
        write_error_format(
            console,
            ": compressed data cut short after byte %llu; output is missing from byte %llu\n",
            at(s.input_to - 1), at(out_to));
        return;
    }
    // Ranges are half-open and printed with their last byte included: input 40 to 60 reads "bytes
    // 40-59". An empty output range would end before it began, so its start is printed twice, as
    // in "500-500".
    if (step == recover_read_through) {
        write_error_format(console,
                           ": damaged data at bytes %llu-%llu, read through; output bytes "
                           "%llu-%llu may be wrong\n",
                           at(s.input_from), at(s.input_to - 1), at(out_from),
                           at(out_to > out_from ? out_to - 1 : out_from));
        return;
    }
    write_error_format(console, ": damaged data at bytes %llu-%llu, ", at(s.input_from),
                       at(s.input_to - 1));
    // input_to is the first byte after the stretch, so damage at bytes 40-59 is followed by
    // "resumed at 60".
    if (s.resumed)
        write_error_format(console, "resumed at %llu; ", at(s.input_to));
    else
        write_error_text(console, "not resumed; ");
    // An empty output range has no last byte to print, so the message gives the single position
    // where output is missing.
    if (out_to > out_from)
        write_error_format(console, "output bytes %llu-%llu may be wrong or missing\n",
                           at(out_from), at(out_to - 1));
    else
        write_error_format(console, "output is missing at byte %llu\n", at(out_from));
}
