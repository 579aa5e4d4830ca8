// Folders for a walk: opening one without following a symbolic link, reading its entry names,
// and making it the current folder, so that each file in it is reached by its own name alone and
// nothing renamed or linked in above it can redirect what the walk touches.
#pragma once

#include <string>
#include <vector>

// Opens the folder name (relative to the folder open as parent_fd, or to the current folder for
// current_folder_fd). Fails, with errno set, for anything but a folder, a symbolic link to one
// included (ELOOP or ENOTDIR). Returns the descriptor or -1.
constexpr int current_folder_fd = -100;
int open_folder(int parent_fd, const char* name);
// The current folder, held so that the run can come back to it; -1 with errno set on failure.
int hold_current_folder();
// Makes the folder open as fd the current folder. 0, or -1 with errno set.
int enter_folder(int fd);
void close_folder(int fd);
// The names in the folder open as fd, but "." and "..", in byte order. False, with errno set, when
// the folder cannot be read to its end.
bool read_folder_names(int fd, std::vector<std::string>& names);
// Opens the regular file at relative (a path of entries separated by '/') inside the folder top,
// entry by entry, following no symbolic link on the way or at the end. Returns a descriptor for
// reading, or -1 with errno set (ELOOP for a link, EISDIR for a folder, EINVAL for anything else
// that is not a regular file).
int open_file_beneath(const char* top, const char* relative);
