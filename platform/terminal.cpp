// Terminal questions over isatty(3) and TIOCGWINSZ; the clock over CLOCK_MONOTONIC.
#include "platform/terminal.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

bool handle_is_terminal(int fd) {
    // isatty sets errno on a plain file or pipe, so the caller's value is put back afterwards.
    int saved = errno;
    bool terminal = isatty(fd) == 1;
    errno = saved;
    return terminal;
}

int terminal_columns(int fd) {
    int saved = errno;
    struct winsize size = {};
    // A failed call and a terminal reporting zero columns both give 0.
    int columns = ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    errno = saved;
    return columns;
}

uint64_t monotonic_milliseconds() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Part milliseconds are dropped: 2 s and 1999999 ns give 2001.
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
