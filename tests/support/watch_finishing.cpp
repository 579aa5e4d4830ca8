// Preloaded into the program under test to watch how it finishes a file. With
// MORVEK_TEST_CALL_LOG set, each sync, rename and removal is appended to that file as one line
// ("fsync file", "fsync folder", "rename FROM TO", "unlink NAME", names without their folder).
// With MORVEK_TEST_STALL_AT set to "chmod" or "rename", the first call of that kind (by name or on
// a descriptor) first creates the file MORVEK_TEST_STALL_FLAG and then waits until the test has
// removed it, so that the test can act at that very moment.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* base(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void record(const std::string& line) {
    const char* log = std::getenv("MORVEK_TEST_CALL_LOG");
    if (log == nullptr) return;
    int saved = errno;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::string text = line + "\n";
        if (write(fd, text.data(), text.size()) < 0) {
        }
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
    int fd = open(flag, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    struct stat st;
    while (stat(flag, &st) == 0) usleep(1000);
    errno = saved;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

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
    int rc = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(from_dir, from, to_dir,
                                                                                          to, flags);
    record(std::string("rename ") + base(from) + " " + base(to));
    return rc;
}

int fsync(int fd) {
    struct stat st;
    bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    int rc = next<int (*)(int)>("fsync")(fd);
    record(folder ? "fsync folder" : "fsync file");
    return rc;
}

int unlink(const char* path) {
    int rc = next<int (*)(const char*)>("unlink")(path);
    record(std::string("unlink ") + base(path));
    return rc;
}

}  // extern "C"
