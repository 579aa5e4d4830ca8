// File status and attributes: existence, mode bits, times, size, owner, identity; setting bits,
// owner and times on an open file; syncing, renaming and removal.
#pragma once

#include <cstdint>

struct FileStatus {
    uint32_t mode;  // st_mode, type and permission bits
    int64_t access_seconds;
    int64_t access_nanoseconds;
    int64_t modify_seconds;
    int64_t modify_nanoseconds;
    uint64_t device;
    uint64_t inode;
    int64_t size;
    uint32_t owner;
    uint32_t group;
    uint64_t links;  // names the file has
};

// For set_descriptor_owner: leave this id as it is.
constexpr uint32_t unchanged_id = 0xFFFFFFFFu;

inline bool is_folder(const FileStatus& status) {
    return (status.mode & 0170000u) == 0040000u;
}
inline bool is_regular_file(const FileStatus& status) {
    return (status.mode & 0170000u) == 0100000u;
}
inline bool is_symbolic_link(const FileStatus& status) {
    return (status.mode & 0170000u) == 0120000u;
}

// A file replaced in place is worked on within its folder, opened once: every later step names
// the file inside that descriptor, so that a folder on the path swapped for a link meanwhile
// redirects nothing. Returns the descriptor, or -1 with errno set. A folder that may be searched
// but not read is opened for lookups only; syncing it then counts as done.
int open_folder(const char* path);
void close_folder(int folder);

// Each returns 0 on success, -1 with errno set on failure. name is an entry of folder.
int read_file_status(int folder, const char* name, FileStatus* status);
// The status of an open file, by its descriptor.
int read_descriptor_status(int fd, FileStatus* status);
// The status of name itself, a symbolic link included.
int read_link_status(const char* name, FileStatus* status);
int read_link_status(int folder, const char* name, FileStatus* status);
int set_permission_bits(const char* name, uint32_t bits);
int set_file_times(const char* name, const FileStatus& from);
// The same on an open file, so that no link swapped in under its name can redirect them.
int set_descriptor_owner(int fd, uint32_t owner, uint32_t group);
int set_descriptor_permission_bits(int fd, uint32_t bits);
int set_descriptor_times(int fd, const FileStatus& from);
// Waits until the file's data and status are on the disk.
int sync_descriptor(int fd);
// The same for a folder's entries. A folder the user may not read could only be opened for
// lookups and cannot be synced; that counts as done, since nothing more can be done for it.
int sync_folder(int folder);
// Gives the file from its new name at once, both names in folder. Unless replace, fails with
// EEXIST when anything (a dangling link included) already has that name. Returns 1, with errno
// set, when the file has its new name but the old one could not be removed (on a file system
// without the no-replace rename, where a link and a removal stand in for it).
int rename_file(int folder, const char* from, const char* to, bool replace);
int remove_file(int folder, const char* name);
// Safe inside a signal handler.
void remove_file_from_handler(int folder, const char* name);
