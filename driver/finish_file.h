// Settling a named file once it has been coded into a file of its own: which of the two survives.
#pragma once

#include "driver/run.h"
#include "platform/file_status.h"

// Settles the output being written under temp_name: either removes it again (a compression that
// gained nothing, unless -f; a text input cut short by a Ctrl-Z) or gives it the owner, bits and
// times of the input as opened (status opened), renames it onto new_name (over an existing file
// only when replace) and removes in_name (unless -k). Ends the report line.
void finish_file(Run& run, const char* in_name, const char* new_name, const FileStatus& opened,
                 bool replace);
