// -r: a folder operand walked depth first, each file in it handled as an operand.
#pragma once

#include <vector>

// True when operand is to be walked: -r is set and operand is a folder itself, not a symbolic link.
bool walks_operand(const char* operand);
// Walks the folder operand: sub-folders depth first, names in byte order so that runs repeat.
// Compression takes every regular file whose name does not end in Z or z; expansion, -l and -t
// take every regular file whose name is a compressed name. Symbolic links are reported and left
// alone, never followed; folders that cannot be read are reported (an error) and skipped.
void walk_operand(const char* operand);

// For one stream of several operands (-c when compressing): operands in order, each folder that is
// walked replaced by the files the walk takes in it. True when any folder was walked.
bool list_stream_parts(const std::vector<const char*>& operands, std::vector<const char*>& parts);
// Binds the input to part, one of those parts: a file found in a walk is opened from its walked
// operand entry by entry, following no link; any other part by its name. False, errno set, when
// it cannot be opened.
bool bind_part_input(const char* part, const char* mode);

// Within a walk the current folder is the folder being walked, and every file in it is reached by
// its name there alone, so that nothing renamed or linked in above it can redirect the access;
// name, the path shown in messages, must lie in that folder. Outside a walk, name itself.
const char* access_name(const char* name);
// True while a file found in a walk is handled.
bool walking();
// False, after a message, when name (an output worked out for a file in the walk) does not lie in
// the folder being walked.
bool name_in_walked_folder(const char* name);
