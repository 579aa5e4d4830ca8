// -r: a folder operand walked depth first, each file in it handled as an operand.
#pragma once

// True when operand is to be walked: -r is set and operand is a folder itself, not a symbolic link.
bool walks_operand(const char* operand);
// Walks the folder operand: sub-folders depth first, names in byte order so that runs repeat.
// Compression takes every regular file whose name does not end in Z or z; expansion, -l and -t
// take every regular file whose name is a compressed name. Symbolic links are reported and left
// alone, never followed; folders that cannot be read are reported (an error) and skipped.
void walk_operand(const char* operand);

// Within a walk the current folder is the folder being walked, and every file in it is reached by
// its name there alone, so that nothing renamed or linked in above it can redirect the access;
// name, the path shown in messages, must lie in that folder. Outside a walk, name itself.
const char* access_name(const char* name);
// True while a file found in a walk is handled.
bool walking();
// False, after a message, when name (an output worked out for a file in the walk) does not lie in
// the folder being walked.
bool name_in_walked_folder(const char* name);
