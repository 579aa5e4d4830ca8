// File status and attributes: existence, mode bits, times, identity; setting bits and times;
// removal.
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
};

// Each returns 0 on success, -1 with errno set on failure.
int read_file_status(const char* name, FileStatus* status);
// The status of an open file, by its descriptor.
int read_descriptor_status(int fd, FileStatus* status);
int set_permission_bits(const char* name, uint32_t bits);
int set_file_times(const char* name, const FileStatus& from);
int remove_file(const char* name);
// Safe inside a signal handler.
void remove_file_from_handler(const char* name);
