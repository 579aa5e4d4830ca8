// Preloaded into the program under test to watch how it finishes a file. With
// MORVEK_TEST_CALL_LOG set, each sync, rename and removal is appended to that file as one line
// ("fsync file", "fsync folder", "rename FROM TO", "unlink NAME", names without their folder).
// With MORVEK_TEST_STALL_AT set to one kind of call, the first call of that kind (by name, within a
// folder descriptor or on a descriptor) first creates the file MORVEK_TEST_STALL_FLAG and then
// waits until the test has removed it, so that the test can act at that very moment. The kinds:
// "open" (a file opened without creating it; folders are not counted), "create" (a file created),
// "chmod", "rename", "sync-folder" (a folder synced) and "unlink".
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_TMPFILE includes O_DIRECTORY, so a folder opened must not pass for a file made.
bool creates(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

const char* base(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The program's own open, not the one watched here.
int real_open(const char* path, int flags) {
    return next<int (*)(const char*, int, ...)>("open")(path, flags, 0644);
}

void record(const std::string& line) {
    const char* log = std::getenv("MORVEK_TEST_CALL_LOG");
    if (log == nullptr) return;
    int saved = errno;
    int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        std::string text = line + "\n";
        if (write(fd, text.data(), text.size()) < 0) {}
        close(fd);
    }
    errno = saved;
}

void stall(const char* kind) {
    static bool stalled = false;
    const char* at = std::getenv("MORVEK_TEST_STALL_AT");
    const char* flag = std::getenv("MORVEK_TEST_STALL_FLAG");
    if (stalled || at == nullptr || flag == nullptr || std::strcmp(at, kind) != 0) return;
    stalled = true;
    int saved = errno;
    int fd = real_open(flag, O_WRONLY | O_CREAT | O_CLOEXEC);
    if (fd >= 0) close(fd);
    struct stat st;
    while (stat(flag, &st) == 0) usleep(1000);
    errno = saved;
}

// The mode argument of an open that creates.
#define MODE_ARGUMENT(flags, mode)                     \
    if (creates(flags)) {                              \
        va_list args;                                  \
        va_start(args, flags);                         \
        mode = static_cast<mode_t>(va_arg(args, int)); \
        va_end(args);                                  \
    }

void stall_for_open(int flags) {
    if (creates(flags)) {
        stall("create");
    } else if (!(flags & (O_DIRECTORY | O_PATH))) {
        stall("open");
    }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARGUMENT(flags, mode)
    stall_for_open(flags);
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARGUMENT(flags, mode)
    stall_for_open(flags);
    return next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int mkostemp(char* name_template, int flags) {
    stall("create");
    return next<int (*)(char*, int)>("mkostemp")(name_template, flags);
}

int chmod(const char* path, mode_t mode) {
    stall("chmod");
    return next<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) {
    stall("chmod");
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int rename(const char* from, const char* to) {
    stall("rename");
    int rc = next<int (*)(const char*, const char*)>("rename")(from, to);
    record(std::string("rename ") + base(from) + " " + base(to));
    return rc;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    stall("rename");
    int rc = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        from_dir, from, to_dir, to, flags);
    record(std::string("rename ") + base(from) + " " + base(to));
    return rc;
}

int fsync(int fd) {
    struct stat st;
    bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (folder) stall("sync-folder");
    int rc = next<int (*)(int)>("fsync")(fd);
    record(folder ? "fsync folder" : "fsync file");
    return rc;
}

int unlink(const char* path) {
    stall("unlink");
    int rc = next<int (*)(const char*)>("unlink")(path);
    record(std::string("unlink ") + base(path));
    return rc;
}

int unlinkat(int dir, const char* path, int flags) {
    stall("unlink");
    int rc = next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
    record(std::string("unlink ") + base(path));
    return rc;
}

}  // extern "C"
