// -r: a folder operand walked depth first, each file in it handled as an operand.
#pragma once

#include <cstddef>
#include <string>

// True when operand is to be walked: -r is set and operand is a folder itself, not a symbolic link.
bool walks_operand(const char* operand);
// Walks the folder operand: sub-folders depth first, names in byte order so that runs repeat.
// Compression takes every regular file whose name does not end in Z or z (with --long-names,
// every regular file); expansion, -l and -t take every regular file whose name is a compressed
// name and pass over those not in this format. Both pass over morvek's own temporary files.
// Symbolic links are reported and left alone, never followed; folders that cannot be read are
// reported (an error) and skipped, and so are folders of the kernel's own file systems (proc,
// sys: a warning). Any depth is walked with the descriptors the process has.
void walk_operand(const char* operand);

// A file the walk takes: its entry in the folder the walk holds open for it.
struct WalkedFile {
    int folder;
    std::string path;  // the shown path, operand and entries
    const char* entry;  // within path
    size_t folder_path_length;  // of path up to and with the folder's '/'
};
// The walk one step at a time, for one stream of several operands (-c when compressing): opens
// the folder operand (false, reported, when it cannot be walked), then gives its files in walk
// order, each valid until the next call; false when the walk is over.
bool begin_walk(const char* operand);
bool next_walked_file(WalkedFile* file);

// True from the start of a walk to its end: its paths may be longer than an operand's.
bool walk_in_progress();
// True while a file found in a walk is handled.
bool walking();
// A file the walk leaves alone as none of its business: a line with -v, no change of status.
void report_passed_over(const char* path, const char* why);
// Makes the folder the walk holds for that file the operand's folder, in which every step of the
// operand names its files: the file is never reached by its path. False, with errno set, when it
// cannot be had.
bool use_walked_folder();
// False, after a message naming input, when output (worked out for a file in the walk) does not
// lie in the folder being walked.
bool output_in_walked_folder(const char* input, const char* output);
