// Standard-error output and handle-2 input over POSIX write(2) and read(2).
#include "platform/console.h"

#include "platform/shown_name.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Sends bytes to handle 2 through one loop that resumes after a short or interrupted write and
// drops the rest on any other failure. Message text erases the status line first and then records
// whether it ended with a line feed, so that a later error report knows if it must start a new
// line. Input runs the other way: raw reads feed the text-mode reader, which carries a held byte
// and an end flag from call to call. All of that state sits in the Console, so start_console has
// to run before any other call.
void write_all(const char* text, size_t len) {
    while (len > 0) {
        ssize_t put = write(2, text, len);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // nowhere left to report to
        text += put;
        len -= static_cast<size_t>(put);
    }
}

// A message's bytes; the status line, which stands apart, does not go through here.
void write_message(Console& console, const char* text, size_t len) {
    write_all(text, len);
    if (len > 0) console.line_open = text[len - 1] != '\n';
}

}  // namespace

void start_console(Console& console) {
    console.held_byte = -1;
    console.input_ended = false;
    // status_text stays unset here: it is read only after show_status_line has filled it and set
    // status_shown.
    console.status_length = 0;
    console.status_keep = 0;
    console.status_shown = false;
    console.line_open = false;
}

void show_status_line(Console& console, const char* text, size_t keep) {
    int saved = errno;
    size_t len = std::strlen(text);
    if (len > sizeof console.status_text) len = sizeof console.status_text;
    std::memcpy(console.status_text, text, len);
    console.status_length = len;
    // Keeps status_keep within the stored text: a 600-byte text with keep 550 is cut to 512 bytes,
    // and keep becomes 512 too.
    console.status_keep = keep < len ? keep : len;
    write_all("\r", 1);
    write_all(console.status_text, console.status_length);
    // Erases from the cursor to the end of the line, or the tail of a longer earlier status would
    // remain.
    write_all("\033[K", 3);
    console.status_shown = true;
    errno = saved;
}

void clear_status_line(Console& console) {
    if (!console.status_shown) return;
    int saved = errno;
    console.status_shown = false;
    write_all("\r", 1);
    // Rewriting the kept bytes leaves the cursor just after them, where the next message carries
    // on.
    write_all(console.status_text, console.status_keep);
    write_all("\033[K", 3);
    errno = saved;
}

void write_error_text(Console& console, const char* text) {
    clear_status_line(console);
    int saved = errno;
    write_message(console, text, std::strlen(text));
    errno = saved;
}

void write_error_name(Console& console, const char* name) {
    write_error_text(console, shown_name(name).c_str());
}

void end_open_error_line(Console& console) {
    // The line feed written here also clears line_open, so a second call adds no blank line.
    if (console.line_open) write_error_text(console, "\n");
}

void write_error_format(Console& console, const char* format, ...) {
    clear_status_line(console);
    int saved = errno;
    char line[8192];
    va_list args;
    va_start(args, format);
    int len = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, not what it stored: a 9000-byte result is
    // cut to 8191 bytes, and a negative one writes nothing.
    if (len > 0)
        write_message(
            console, line,
            static_cast<size_t>(len) < sizeof line ? static_cast<size_t>(len) : sizeof line - 1);
    errno = saved;
}

void write_perror_code(Console& console, const char* name, int code) {
    // In pieces: a name of any length must come out whole, which one formatted line cannot promise.
    clear_status_line(console);
    int saved = errno;
    const char* text = std::strerror(code);
    // Whatever failed, its report starts a line of its own.
    end_open_error_line(console);
    if (name != nullptr && name[0] != '\0') {
        const std::string shown = shown_name(name);
        write_message(console, shown.data(), shown.size());
        write_message(console, ": ", 2);
    }
    write_message(console, text, std::strlen(text));
    write_message(console, "\n", 1);
    errno = saved;
}

const char* error_text(int code) {
    return std::strerror(code);
}

void write_perror(Console& console, const char* name) {
    // errno is passed by value before anything is written, so the writes cannot change which error
    // is reported.
    write_perror_code(console, name, errno);
}

long read_error_handle(Console& console, uint8_t* dst, size_t n) {
    // The answer typed ends the question's line.
    console.line_open = false;
    for (;;) {
        ssize_t got = read(2, dst, n);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

long read_error_handle_text(Console& console, uint8_t* dst, size_t n) {
    uint8_t raw[64];
    if (n > sizeof raw) n = sizeof raw;
    for (;;) {
        if (console.input_ended || n == 0) return 0;
        size_t have = 0;
        if (console.held_byte >= 0) {
            raw[have++] = static_cast<uint8_t>(console.held_byte);
            console.held_byte = -1;
        }
        // A held byte counts toward n: with n = 1 it fills the request and no read is made.
        if (have < n) {
            long got = read_error_handle(console, raw + have, n - have);
            // A failure or end of input is returned only when no held byte waits; otherwise that
            // byte is delivered first.
            if (got <= 0 && have == 0) return got;
            if (got > 0) have += static_cast<size_t>(got);
        }
        size_t w = 0;
        for (size_t i = 0; i < have; ++i) {
            uint8_t b = raw[i];
            if (b == 0x1A) {
                // Bytes before the Ctrl-Z are still returned; those after it in raw are dropped.
                console.input_ended = true;
                break;
            }
            if (b == '\r') {
                if (i + 1 < have) {
                    // Only the CR is skipped; the next turn copies the LF, so "a\r\nb" comes out
                    // as three bytes.
                    if (raw[i + 1] == '\n') continue;
                } else {
                    // A CR ends what was read: one more byte tells whether it is half of a pair.
                    uint8_t next = 0;
                    // If this read brings nothing, the CR goes out unchanged.
                    if (read_error_handle(console, &next, 1) == 1) {
                        if (next == '\n')
                            b = '\n';
                        else
                            console.held_byte = next;
                    }
                }
            }
            dst[w++] = b;
        }
        // w is 0 only when a Ctrl-Z came first; the next turn then returns 0 at the top.
        if (w > 0) return static_cast<long>(w);
    }
}
