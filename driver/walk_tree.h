// -r: a folder operand walked depth first, each file in it handled as an operand.
#pragma once

#include <cstddef>
#include <string>

#include "driver/run.h"

#include <vector>

// True when operand is to be walked: -r is set and operand is a folder itself, not a symbolic link.
bool walks_operand(const Run& run, const char* operand);

// One folder on the walk's way down.
struct WalkLevel {
    int fd;  // -1 while closed for want of descriptors
    uint64_t device, inode;
    std::string name;    // its entry in the level above (the operand for the first)
    size_t path_length;  // of path up to and with this folder's '/'
    std::vector<std::string> names;
    size_t next;  // the next of names to look at
};

// A walk of a folder operand: sub-folders depth first, names in byte order so that runs repeat.
// Compression takes every regular file whose name does not end in Z or z (with --long-names,
// every regular file); expansion, -l and -t take every regular file whose name is a compressed
// name and pass over those not in this format. Both pass over morvek's own temporary files.
// Symbolic links are reported and left alone, never followed; folders that cannot be read are
// reported (an error) and skipped, and so are folders of the kernel's own file systems (proc,
// sys: a warning). Any depth is walked with the descriptors the process has.
struct Walk {
    std::vector<WalkLevel> levels;
    // The shown path of the deepest level, with its '/'.
    std::string path;
    int held_descriptors = 0;
    // Descriptors held for the levels at most (0 until the walk begins).
    int budget = 0;
};

// A file the walk takes: its entry in the folder the walk holds open for it.
struct WalkedFile {
    int folder;
    std::string path;           // the shown path, operand and entries
    const char* entry;          // within path
    size_t folder_path_length;  // of path up to and with the folder's '/'
};
// Opens the folder operand (false, reported, when it cannot be walked).
bool begin_walk(Run& run, Walk& walk, const char* operand);
// The walk's files in walk order, each valid until the next call; false when the walk is over.
bool next_walked_file(Run& run, Walk& walk, WalkedFile* file);
// Closes what the walk holds.
void end_walk(Walk& walk);
