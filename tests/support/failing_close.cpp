// Preloaded into the program under test: every close of a file opened for writing reports an I/O
// error after closing it, as a disk that fails late would.
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>

extern "C" int close(int fd) {
    using CloseFunction = int (*)(int);
    static CloseFunction real_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    int flags = fcntl(fd, F_GETFL);
    bool written = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    int result = real_close(fd);
    if (written && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
