// The files this run has written under their final names, known by device and inode: no operand
// of the same run may replace one of them or be read from one, whatever -f says.
#pragma once

#include "platform/file_status.h"

#include <cstdint>
#include <set>
#include <utility>

struct WrittenOutputs {
    std::set<std::pair<uint64_t, uint64_t>> files;
};

// Notes the file of status (an output just given its final name) as written by this run.
void note_written_output(WrittenOutputs& written, const FileStatus& status);
// True when the file of status is one this run has written.
bool written_by_this_run(const WrittenOutputs& written, const FileStatus& status);
