// Finishing a file: the output takes over the input's owner, permission bits and times and the
// input goes, or the output is undone.
//
// The order makes every name hold a whole file at every moment, also across a crash: the output
// gets its attributes on the open file, is synced and closed, is renamed onto its final name and
// the folder synced; only then does the input go (unless -k keeps it), and only if its name still
// leads to the file that was read, unchanged since it was opened. From the rename on, interrupts
// wait until the operand is settled, so that the folder holds either the input or the output.
#include "driver/finish_file.h"

#include "driver/abrupt_end.h"
#include "driver/operand_messages.h"
#include "driver/output_file.h"
#include "driver/written_outputs.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/stream.h"

#include <cerrno>
#include <random>
#include <string>

namespace {

constexpr uint32_t set_user_bit = 04000u;
constexpr uint32_t set_group_bit = 02000u;

// Owner and group are carried where the system allows (root, or a group the user is in). Bits
// that would give someone access they did not have go: setuid when the owner is not carried;
// setgid when the group is not, and then the group and the others keep only what both had.
void carry_owner_and_bits(Run& run, int fd, const FileStatus& input, const char* new_name) {
    FileStatus output = {};
    set_descriptor_owner(fd, input.owner, input.group);
    bool known = read_descriptor_status(fd, &output) == 0;
    if (known && output.group != input.group) {
        set_descriptor_owner(fd, unchanged_id, input.group);
        known = read_descriptor_status(fd, &output) == 0;
    }
    uint32_t bits = input.mode & 07777u;
    if (!known || output.owner != input.owner) bits &= ~set_user_bit;
    if (!known || output.group != input.group) {
        uint32_t shared = (bits >> 3) & bits & 07u;
        bits = (bits & ~(set_group_bit | 077u)) | (shared << 3) | shared;
    }
    if (set_descriptor_permission_bits(fd, bits) != 0) report_operand_perror(run, new_name);
}

bool same_file_unchanged(const FileStatus& now, const FileStatus& opened) {
    return now.device == opened.device && now.inode == opened.inode && now.size == opened.size &&
           now.modify_seconds == opened.modify_seconds &&
           now.modify_nanoseconds == opened.modify_nanoseconds;
}

// Removes the input only if its name still leads to the file read. A check of the name followed
// by a removal by name would let a run working on the same folder rename its own output onto that
// name in between, and that output would be removed: so the name is first moved aside, at once,
// under a temporary name that walks pass over, and what was moved is checked there. Whatever is
// not removed goes back under its name; only when the name has been taken again meanwhile does it
// stay under aside_name.
enum class Removal { removed, another_file, status_unknown, failed };

Removal remove_input(int folder, const char* in_name, const FileStatus& opened, char* aside_name,
                     bool* put_back) {
    *put_back = true;
    std::random_device source;
    int moved = -1;
    for (int attempt = 0; attempt < 64 && moved != 0; ++attempt) {
        if (!make_aside_name(aside_name, in_name, source())) return Removal::failed;
        moved = rename_file(folder, folder_entry(in_name), folder_entry(aside_name), false);
        if (moved > 0) {
            // The fallback's link was made but the input's name stays: the extra name goes.
            int code = errno;
            remove_file(folder, folder_entry(aside_name));
            errno = code;
            return Removal::failed;
        }
        if (moved < 0 && errno != EEXIST) return Removal::failed;
    }
    if (moved != 0) return Removal::failed;
    FileStatus aside;
    Removal result = Removal::another_file;
    if (read_file_status(folder, folder_entry(aside_name), &aside) != 0)
        result = Removal::status_unknown;
    else if (same_file_unchanged(aside, opened))
        result =
            remove_file(folder, folder_entry(aside_name)) == 0 ? Removal::removed : Removal::failed;
    if (result == Removal::removed) return result;
    int code = errno;
    *put_back = rename_file(folder, folder_entry(aside_name), folder_entry(in_name), false) == 0;
    errno = code;
    return result;
}

}  // namespace

void finish_file(Run& run, const char* in_name, const char* new_name, const FileStatus& opened,
                 bool replace) {
    const RunSettings& settings = run.settings;
    Operand& op = run.operand;
    if (run.input.cut_short) {
        // The bytes after the Ctrl-Z are in no output: the input is all there is of them.
        report_on_own_line(run, in_name,
                           ": text ends at a Ctrl-Z before the end of the file -- no change\n");
        discard_output(run);
        return;
    }
    if (run.status == 2 && !settings.keep_larger) {
        end_report_line(run, " -- file unchanged");
        note_operand_warning(run);
        discard_output(run);
        return;
    }

    int fd = output_descriptor(run.output);
    stream_flush(run.output);
    if (run.output.error) output_failure(run);
    carry_owner_and_bits(run, fd, opened, new_name);
    // An output that silently carried the time of the run would pass for a newer file.
    if (set_descriptor_times(fd, opened) != 0) report_operand_perror(run, new_name);
    // Known by its identity before the name is given, so that a file swapped in under the name
    // meanwhile is not taken for it.
    FileStatus written = {};
    const bool identity_known = read_descriptor_status(fd, &written) == 0;
    // A sync or close can still report data that never reached the disk; the output is then
    // worthless and the input must stay.
    if (sync_descriptor(fd) != 0 || close_output(run.output) != 0) output_failure(run);

    const InterruptHold hold = hold_interrupt();
    int renamed =
        rename_file(op.folder, folder_entry(op.temp_name), folder_entry(new_name), replace);
    if (renamed < 0) output_failure(run);
    op.output_open = 0;
    if (identity_known) note_written_output(run.written, written);
    // Complete under its name, but with a second name left over from the fallback.
    if (renamed > 0) report_operand_perror(run, op.temp_name);
    FileStatus now;
    if (sync_folder(op.folder) != 0) {
        // The new name may not survive a crash, so the input stays.
        int code = errno;
        char folder[name_capacity];
        folder_of(new_name, folder);
        end_report_line(run);
        errno = code;
        report_operand_perror(run, folder);
    } else if (read_file_status(op.folder, folder_entry(in_name), &now) != 0) {
        // Whether the name still leads to the file read cannot be told, so it is not removed.
        int code = errno;
        const std::string why = std::string(": ") + error_text(code) + " -- kept beside ";
        report_on_own_line(run, in_name, why.c_str());
        report_operand(run, new_name, "\n");
    } else if (!same_file_unchanged(now, opened)) {
        report_on_own_line(run, in_name, ": changed while being read -- kept beside ");
        report_operand(run, new_name, "\n");
    } else if (settings.keep_input) {
        end_report_line(run, " -- created ", new_name);
    } else {
        // The temporary name has been given up by the rename: it holds the input's aside name.
        bool put_back = true;
        const Removal removal = remove_input(op.folder, in_name, opened, op.temp_name, &put_back);
        if (removal != Removal::removed) {
            int code = errno;
            std::string why = ": changed while being read";
            if (removal != Removal::another_file) why = std::string(": ") + error_text(code);
            why += put_back ? " -- kept beside " : " -- kept as ";
            report_on_own_line(run, in_name, why.c_str());
            if (!put_back) {
                report_operand(run, op.temp_name, " beside ");
                report_operand(run, new_name, "\n");
            } else {
                report_operand(run, new_name, "\n");
            }
            release_interrupt(hold);
            return;
        }
        end_report_line(run, " -- replaced with ", new_name);
    }
    release_interrupt(hold);
}
