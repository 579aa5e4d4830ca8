// Folders for a walk: opening one within the folder above it without following a symbolic link,
// reading its entry names, and opening a file in it the same way, so that nothing renamed or
// linked in above a file can redirect what the walk touches.
#pragma once

#include <string>
#include <vector>

// Stands for the current folder where a folder descriptor is asked for.
constexpr int current_folder_fd = -100;

// Opens the folder name, an entry of the folder open as parent_fd (or of the current folder).
// Fails, with errno set, for anything but a folder: ELOOP for a symbolic link (to a folder or
// not), ENOTDIR for anything else. Returns the descriptor or -1. Closed with close_folder.
int open_subfolder(int parent_fd, const char* name);
// A second descriptor for the folder open as fd, or -1 with errno set.
int copy_folder(int fd);
// The names in the folder open as fd, but "." and "..", in byte order. False, with errno set, when
// the folder cannot be read to its end.
bool read_folder_names(int fd, std::vector<std::string>& names);
// Opens the regular file name, an entry of folder, following no symbolic link. Returns a
// descriptor for reading, or -1 with errno set (ELOOP for a link, EISDIR for a folder, EINVAL for
// anything else that is not a regular file).
int open_regular_entry(int folder, const char* name);
// For a folder (or file) open as fd on one of the kernel's own file systems, whose files hold no
// data of their own and may never end when read (proc, sys, debug, trace): that file system's
// name; nullptr for any other.
const char* kernel_file_system(int fd);
// About how many more descriptors the process may open: its limit less the lowest number free.
int descriptors_free();
