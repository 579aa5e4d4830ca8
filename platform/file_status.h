// File status and attributes: existence, mode bits, times, size, owner, identity; setting bits,
// owner and times on an open file; syncing, renaming and removal.
#pragma once

#include <cstdint>

struct FileStatus {
    uint32_t mode;            // st_mode, type and permission bits
    int64_t access_seconds;
    int64_t access_nanoseconds;
    int64_t modify_seconds;
    int64_t modify_nanoseconds;
    uint64_t device;
    uint64_t inode;
    int64_t size;
    uint32_t owner;
    uint32_t group;
    uint64_t links;           // names the file has
};

// For set_descriptor_owner: leave this id as it is.
constexpr uint32_t unchanged_id = 0xFFFFFFFFu;

inline bool is_folder(const FileStatus& status) { return (status.mode & 0170000u) == 0040000u; }
inline bool is_regular_file(const FileStatus& status) { return (status.mode & 0170000u) == 0100000u; }
inline bool is_symbolic_link(const FileStatus& status) { return (status.mode & 0170000u) == 0120000u; }

// Each returns 0 on success, -1 with errno set on failure.
int read_file_status(const char* name, FileStatus* status);
// The status of an open file, by its descriptor.
int read_descriptor_status(int fd, FileStatus* status);
// The status of name itself, a symbolic link included.
int read_link_status(const char* name, FileStatus* status);
// The status of the entry name of the open folder folder_fd itself, a symbolic link included.
int read_entry_status(int folder_fd, const char* name, FileStatus* status);
int set_permission_bits(const char* name, uint32_t bits);
int set_file_times(const char* name, const FileStatus& from);
// The same on an open file, so that no link swapped in under its name can redirect them.
int set_descriptor_owner(int fd, uint32_t owner, uint32_t group);
int set_descriptor_permission_bits(int fd, uint32_t bits);
int set_descriptor_times(int fd, const FileStatus& from);
// Waits until the file's data and status are on the disk.
int sync_descriptor(int fd);
// The same for a folder's entries, given by the folder's name. A folder the user may not read
// cannot be opened to be synced; that counts as done, since nothing more can be done for it.
int sync_folder(const char* folder);
// Gives the file from its new name at once. Unless replace, fails with EEXIST when anything (a
// dangling link included) already has that name.
int rename_file(const char* from, const char* to, bool replace);
int remove_file(const char* name);
// Safe inside a signal handler.
void remove_file_from_handler(const char* name);
