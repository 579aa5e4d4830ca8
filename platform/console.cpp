// Standard-error output and handle-2 input over POSIX write(2) and read(2).
#include "platform/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void write_all(const char* text, size_t len) {
    while (len > 0) {
        ssize_t put = write(2, text, len);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // nowhere left to report to
        text += put;
        len -= static_cast<size_t>(put);
    }
}

}  // namespace

void write_error_text(const char* text) {
    int saved = errno;
    write_all(text, std::strlen(text));
    errno = saved;
}

void write_error_format(const char* format, ...) {
    int saved = errno;
    char line[8192];
    va_list args;
    va_start(args, format);
    int len = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (len > 0) write_all(line, static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len) : sizeof line - 1);
    errno = saved;
}

void write_perror_code(const char* name, int code) {
    // In pieces: a name of any length must come out whole, which one formatted line cannot promise.
    int saved = errno;
    const char* text = std::strerror(code);
    if (name != nullptr && name[0] != '\0') {
        write_all(name, std::strlen(name));
        write_all(": ", 2);
    }
    write_all(text, std::strlen(text));
    write_all("\n", 1);
    errno = saved;
}

void write_perror(const char* name) {
    write_perror_code(name, errno);
}

long read_error_handle(uint8_t* dst, size_t n) {
    for (;;) {
        ssize_t got = read(2, dst, n);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}
