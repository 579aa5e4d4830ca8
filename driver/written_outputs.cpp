// The run's registry of the outputs it has written. A run that named two inputs with one output
// (x.html and x.htm both give x.htZ) would otherwise replace the first result with the second and
// lose the first input's content; by identity rather than by name, so that a second spelling of
// the same path (./x.htZ, dir/../x.htZ) or a hard link is known too.
#include "driver/written_outputs.h"

void note_written_output(WrittenOutputs& written, const FileStatus& status) {
    written.files.insert({status.device, status.inode});
}

bool written_by_this_run(const WrittenOutputs& written, const FileStatus& status) {
    return written.files.count({status.device, status.inode}) != 0;
}
