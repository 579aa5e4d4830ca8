// Preloaded into the program under test to make chosen system calls fail, as a failing disk, a
// full one, a folder without rights or a signal would. MORVEK_TEST_FAIL holds entries
// "CALL:ERRNO:N" separated by commas: the Nth call of CALL (counting from 1; 0 for every call)
// fails with that error number without being made (pthread_create: a thread not started), except
// close, which still releases the descriptor as Linux does. With MORVEK_TEST_CALL_COUNTS set, the
// number of calls of each kind is written to that file when the program exits, one "CALL N" line
// each, so that a test can go through every occurrence of a call in a run.
//
// A call made relative to a folder descriptor counts as its plain form: openat and mkostemp as
// open, fstatat as stat (lstat with AT_SYMLINK_NOFOLLOW), unlinkat as unlink, linkat as link,
// renameat2 as rename.
//
// Reads and writes on handle 2 are left alone and not counted: the messages go there, and a
// message that never arrived could not be checked.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_TMPFILE includes O_DIRECTORY, so a folder opened must not pass for a file made.
bool creates(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

enum Call {
    call_open,
    call_read,
    call_write,
    call_fsync,
    call_fchown,
    call_fchmod,
    call_futimens,
    call_utimensat,
    call_rename,
    call_link,
    call_unlink,
    call_close,
    call_stat,
    call_lstat,
    call_fstat,
    call_mmap,
    call_thread,
    call_kinds,
};

const char* const call_names[call_kinds] = {
    "open", "read",   "write", "fsync", "fchown", "fchmod", "futimens", "utimensat",      "rename",
    "link", "unlink", "close", "stat",  "lstat",  "fstat",  "mmap",     "pthread_create",
};

long counts[call_kinds];

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Counts this call and tells whether it is to fail; errno is then set to the error to give.
bool fails(Call call) {
    long occurrence = ++counts[call];
    const char* plan = std::getenv("MORVEK_TEST_FAIL");
    if (plan == nullptr) return false;
    const size_t name_len = std::strlen(call_names[call]);
    for (const char* p = plan; *p != '\0';) {
        const char* end = std::strchr(p, ',');
        if (end == nullptr) end = p + std::strlen(p);
        if (std::strncmp(p, call_names[call], name_len) == 0 && p[name_len] == ':') {
            char* rest = nullptr;
            long code = std::strtol(p + name_len + 1, &rest, 10);
            long at = *rest == ':' ? std::strtol(rest + 1, nullptr, 10) : 0;
            if (at == 0 || at == occurrence) {
                errno = static_cast<int>(code);
                return true;
            }
        }
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}

__attribute__((destructor)) void write_counts() {
    const char* path = std::getenv("MORVEK_TEST_CALL_COUNTS");
    if (path == nullptr) return;
    int fd = next<int (*)(const char*, int, ...)>("open")(
        path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[64];
    for (int k = 0; k < call_kinds; ++k) {
        int len = std::snprintf(line, sizeof line, "%s %ld\n", call_names[k], counts[k]);
        if (next<ssize_t (*)(int, const void*, size_t)>("write")(fd, line,
                                                                 static_cast<size_t>(len)) < 0)
            break;
    }
    next<int (*)(int)>("close")(fd);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (creates(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (fails(call_open)) return -1;
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (creates(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (fails(call_open)) return -1;
    return next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int mkostemp(char* name_template, int flags) {
    if (fails(call_open)) return -1;
    return next<int (*)(char*, int)>("mkostemp")(name_template, flags);
}

ssize_t read(int fd, void* buffer, size_t n) {
    if (fd != 2 && fails(call_read)) return -1;
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, n);
}

ssize_t write(int fd, const void* buffer, size_t n) {
    if (fd != 2 && fails(call_write)) return -1;
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, n);
}

int fsync(int fd) {
    if (fails(call_fsync)) return -1;
    return next<int (*)(int)>("fsync")(fd);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (fails(call_fchown)) return -1;
    return next<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
    if (fails(call_fchmod)) return -1;
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int futimens(int fd, const struct timespec times[2]) {
    if (fails(call_futimens)) return -1;
    return next<int (*)(int, const struct timespec*)>("futimens")(fd, times);
}

int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    if (fails(call_utimensat)) return -1;
    return next<int (*)(int, const char*, const struct timespec*, int)>("utimensat")(dir, path,
                                                                                     times, flags);
}

int rename(const char* from, const char* to) {
    if (fails(call_rename)) return -1;
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    if (fails(call_rename)) return -1;
    return next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
    if (fails(call_link)) return -1;
    return next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (fails(call_link)) return -1;
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
                                                                            to, flags);
}

int unlink(const char* path) {
    if (fails(call_unlink)) return -1;
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags) {
    if (fails(call_unlink)) return -1;
    return next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int close(int fd) {
    bool failing = fails(call_close);
    int saved = errno;
    int rc = next<int (*)(int)>("close")(fd);
    if (!failing) return rc;
    errno = saved;
    return -1;
}

int stat(const char* path, struct stat* st) {
    if (fails(call_stat)) return -1;
    return next<int (*)(const char*, struct stat*)>("stat")(path, st);
}

int lstat(const char* path, struct stat* st) {
    if (fails(call_lstat)) return -1;
    return next<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
    if (fails((flags & AT_SYMLINK_NOFOLLOW) ? call_lstat : call_stat)) return -1;
    return next<int (*)(int, const char*, struct stat*, int)>("fstatat")(dir, path, st, flags);
}

int fstat(int fd, struct stat* st) {
    if (fails(call_fstat)) return -1;
    return next<int (*)(int, struct stat*)>("fstat")(fd, st);
}

// The C library's own allocations map through an inner entry, and are neither counted nor failed.
void* mmap(void* at, size_t n, int protection, int flags, int fd, off_t offset) {
    if (fails(call_mmap)) return MAP_FAILED;
    return next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(at, n, protection, flags,
                                                                        fd, offset);
}

// A thread that cannot be started, as under a process limit; the error comes back as the result.
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    if (fails(call_thread)) return errno;
    return next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
        "pthread_create")(thread, attr, start, arg);
}

}  // extern "C"
