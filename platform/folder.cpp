// Folder walking over POSIX openat, fdopendir, readdir and fchdir.
#include "platform/folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

int open_file_beneath(const char* top, const char* relative) {
    int folder = open_subfolder(current_folder_fd, top);
    const char* entry = relative;
    for (const char* slash; folder >= 0 && (slash = std::strchr(entry, '/')) != nullptr;
         entry = slash + 1) {
        std::string part(entry, static_cast<size_t>(slash - entry));
        int inner = open_subfolder(folder, part.c_str());
        int saved = errno;
        close(folder);
        errno = saved;
        folder = inner;
    }
    if (folder < 0) return -1;
    int fd;
    do {
        // Not waiting for a writer, should a FIFO have been put in its place.
        fd = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    int saved = errno;
    close(folder);
    errno = saved;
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
