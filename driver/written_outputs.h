// The files this run has written under their final names, known by device and inode: no operand
// of the same run may replace one of them or be read from one, whatever -f says.
#pragma once

#include "platform/file_status.h"

// Notes the file of status (an output just given its final name) as written by this run.
void note_written_output(const FileStatus& status);
// True when the file of status is one this run has written.
bool written_by_this_run(const FileStatus& status);
// Forgets every output noted, for fuzz targets that run many times.
void forget_written_outputs();
