// -r: a folder operand walked depth first, each file in it handled as an operand.
#pragma once

#include <vector>

// True when operand is to be walked: -r is set and operand is a folder itself, not a symbolic link.
bool walks_operand(const char* operand);
// Walks the folder operand: sub-folders depth first, names in byte order so that runs repeat.
// Compression takes every regular file whose name does not end in Z or z (with --long-names,
// every regular file); expansion, -l and -t take every regular file whose name is a compressed
// name and pass over those not in this format. Both pass over morvek's own temporary files.
// Symbolic links are reported and left alone, never followed; folders that cannot be read are
// reported (an error) and skipped.
void walk_operand(const char* operand);

// For one stream of several operands (-c when compressing): operands in order, each folder that is
// walked replaced by the files the walk takes in it. True when any folder was walked.
bool list_stream_parts(const std::vector<const char*>& operands, std::vector<const char*>& parts);
// Binds the input to part, one of those parts: a file found in a walk is opened from its walked
// operand entry by entry, following no link; any other part by its name. False, errno set, when
// it cannot be opened.
bool bind_part_input(const char* part, const char* mode);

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
