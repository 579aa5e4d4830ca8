// File status and attributes over POSIX fstatat, fchmod, fchown, futimens, fsync, renameat2 and
// unlinkat, names taken within a folder descriptor.
#include "platform/file_status.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wraps the POSIX file calls so that callers see plain integers and a FileStatus instead of system
// types. The three status readers share one copying step and differ in how they find the file: by
// name through links, by name without following one, or by descriptor. Times read this way can be
// put back on another file, by name or by descriptor. The folder opened first serves as the base
// for later lookups, renames and removals.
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

// The order is fixed by utimensat and futimens: access time first, modification time second.
void times_of(const FileStatus& from, struct timespec times[2]) {
    times[0].tv_sec = from.access_seconds;
    times[0].tv_nsec = from.access_nanoseconds;
    times[1].tv_sec = from.modify_seconds;
    times[1].tv_nsec = from.modify_nanoseconds;
}

}  // namespace

int open_folder(const char* path) {
    int fd;
    do { fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); } while (fd < 0 && errno == EINTR);
    // O_PATH needs no read permission on the folder itself, and the descriptor still works as the
    // base of the *at calls.
    if (fd < 0 && errno == EACCES) fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

void close_folder(int folder) {
    // Accepts the -1 of a failed open_folder and does nothing.
    if (folder >= 0) close(folder);
}

int read_file_status(int folder, const char* name, FileStatus* status) {
    struct stat st;
    // With no flags a symbolic link is followed, so a dangling one fails here though
    // read_link_status finds it.
    if (fstatat(folder, name, &st, 0) != 0) return -1;
    copy_status(st, status);
    return 0;
}

int read_link_status(int folder, const char* name, FileStatus* status) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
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
    // unchanged_id converts to the all-ones id, which fchown takes as leave alone, so owner or
    // group can be set by itself.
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
    do { rc = fsync(fd); } while (rc != 0 && errno == EINTR);
    return rc;
}

// fsync refuses an O_PATH descriptor, so that kind has to be told apart before the sync.
int sync_folder(int folder) {
    // Opened for lookups only: the folder could not be read.
    if ((fcntl(folder, F_GETFL) & O_PATH) != 0) return 0;
    return sync_descriptor(folder);
}

int rename_file(int folder, const char* from, const char* to, bool replace) {
    if (renameat2(folder, from, folder, to, replace ? 0 : RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL and ENOSYS, which say the flag or the call is unsupported, lead to the fallback;
    // a taken name returns -1 with its EEXIST intact.
    if (replace || (errno != EINVAL && errno != ENOSYS)) return -1;
    // A file system without the no-replace rename: a new link fails just as well on a taken name.
    if (linkat(folder, from, folder, to, 0) != 0) return -1;
    // Linking before unlinking means the file has a name throughout; for a moment it has both.
    return unlinkat(folder, from, 0) == 0 ? 0 : 1;
}

int remove_file(int folder, const char* name) {
    return unlinkat(folder, name, 0);
}

void remove_file_from_handler(int folder, const char* name) {
    // A single system call without allocation or buffered output; its result is dropped, so a name
    // already gone passes unnoticed.
    unlinkat(folder, name, 0);
}
