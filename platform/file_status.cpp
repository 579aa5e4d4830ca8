// File status and attributes over POSIX stat, chmod, utimensat and unlink.
#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void copy_status(const struct stat& st, FileStatus* status) {
    status->mode = st.st_mode;
    status->access_seconds = st.st_atim.tv_sec;
    status->access_nanoseconds = st.st_atim.tv_nsec;
    status->modify_seconds = st.st_mtim.tv_sec;
    status->modify_nanoseconds = st.st_mtim.tv_nsec;
    status->device = st.st_dev;
    status->inode = st.st_ino;
}

}  // namespace

int read_file_status(const char* name, FileStatus* status) {
    struct stat st;
    if (stat(name, &st) != 0) return -1;
    copy_status(st, status);
    return 0;
}

int read_descriptor_status(int fd, FileStatus* status) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    copy_status(st, status);
    return 0;
}

int set_permission_bits(const char* name, uint32_t bits) {
    return chmod(name, static_cast<mode_t>(bits));
}

int set_file_times(const char* name, const FileStatus& from) {
    struct timespec times[2];
    times[0].tv_sec = from.access_seconds;
    times[0].tv_nsec = from.access_nanoseconds;
    times[1].tv_sec = from.modify_seconds;
    times[1].tv_nsec = from.modify_nanoseconds;
    return utimensat(AT_FDCWD, name, times, 0);
}

int remove_file(const char* name) {
    return unlink(name);
}

void remove_file_from_handler(const char* name) {
    unlink(name);
}
