// File status and attributes over POSIX stat, chmod, fchown, utimensat, fsync, rename and unlink.
#include "platform/file_status.h"

#include <cerrno>
#include <cstdio>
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
    status->size = st.st_size;
    status->owner = st.st_uid;
    status->group = st.st_gid;
    status->links = st.st_nlink;
}

void times_of(const FileStatus& from, struct timespec times[2]) {
    times[0].tv_sec = from.access_seconds;
    times[0].tv_nsec = from.access_nanoseconds;
    times[1].tv_sec = from.modify_seconds;
    times[1].tv_nsec = from.modify_nanoseconds;
}

}  // namespace

int read_file_status(const char* name, FileStatus* status) {
    struct stat st;
    if (stat(name, &st) != 0) return -1;
    copy_status(st, status);
    return 0;
}

int read_link_status(const char* name, FileStatus* status) {
    struct stat st;
    if (lstat(name, &st) != 0) return -1;
    copy_status(st, status);
    return 0;
}

int read_entry_status(int folder_fd, const char* name, FileStatus* status) {
    struct stat st;
    if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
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
    times_of(from, times);
    return utimensat(AT_FDCWD, name, times, 0);
}

int set_descriptor_owner(int fd, uint32_t owner, uint32_t group) {
    return fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}

int set_descriptor_permission_bits(int fd, uint32_t bits) {
    return fchmod(fd, static_cast<mode_t>(bits));
}

int set_descriptor_times(int fd, const FileStatus& from) {
    struct timespec times[2];
    times_of(from, times);
    return futimens(fd, times);
}

int sync_descriptor(int fd) {
    int rc;
    do {
        rc = fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int sync_folder(const char* folder) {
    int fd;
    do {
        fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EACCES ? 0 : -1;
    int rc = sync_descriptor(fd);
    int saved = errno;
    close(fd);
    errno = saved;
    return rc;
}

int rename_file(const char* from, const char* to, bool replace) {
    if (replace) return rename(from, to);
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace rename: a new link fails just as well on a taken name.
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

int remove_file(const char* name) {
    return unlink(name);
}

void remove_file_from_handler(const char* name) {
    unlink(name);
}
