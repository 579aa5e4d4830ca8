// Folder walking over POSIX openat, fdopendir and readdir, with Linux fstatfs for the kernel's own
// file systems.
#include "platform/folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

static_assert(current_folder_fd == AT_FDCWD, "current_folder_fd stands for AT_FDCWD");

int open_subfolder(int parent_fd, const char* name) {
    int fd;
    do {
        fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // A link fails as "not a folder"; it is told apart, since a link is left alone for a reason.
    struct stat st;
    if (fd < 0 && errno == ENOTDIR && fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        errno = ELOOP;
    return fd;
}

int copy_folder(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool read_folder_names(int fd, std::vector<std::string>& names) {
    names.clear();
    // The listing gets a descriptor of its own, closed with it; fd stays open for the walk.
    int own = dup(fd);
    if (own < 0) return false;
    DIR* folder = fdopendir(own);
    if (folder == nullptr) {
        int saved = errno;
        close(own);
        errno = saved;
        return false;
    }
    rewinddir(folder);
    bool complete = true;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(folder);
        if (entry == nullptr) {
            complete = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        names.emplace_back(name);
    }
    int saved = errno;
    closedir(folder);
    std::sort(names.begin(), names.end());
    errno = saved;
    return complete;
}

int open_regular_entry(int folder, const char* name) {
    int fd;
    do {
        // Not waiting for a writer, should a FIFO have been put in its place.
        fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool is_dir = S_ISDIR(st.st_mode);
        close(fd);
        errno = is_dir ? EISDIR : EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

const char* kernel_file_system(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return nullptr;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC: return "proc";
    case SYSFS_MAGIC: return "sys";
    case DEBUGFS_MAGIC: return "debug";
    case TRACEFS_MAGIC: return "trace";
    default: return nullptr;
    }
}

int descriptors_free() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > 1 << 20)
        limit.rlim_cur = 1 << 20;
    // The lowest number free: what the run started with lies below it, mostly.
    int lowest = fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (lowest < 0) return 0;
    close(lowest);
    return static_cast<int>(limit.rlim_cur) - lowest;
}
