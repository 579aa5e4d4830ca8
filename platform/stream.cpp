// Buffered current streams over POSIX descriptors, with MS-DOS text-mode translation.
//
// Text-mode input is translated chunk by chunk as it is read, in place: a CR LF pair becomes LF, a
// lone CR stays, and a Ctrl-Z ends the data for good. A CR that ends one read is held back and put
// in front of the next one, so a pair split across reads is still one pair. Text-mode output is
// expanded (LF to CR LF) only when the buffer is drained, so the per-byte path is the same in both
// modes.
#include "platform/stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void reset_stream(Stream& s, bool for_output) {
    uint8_t* buffer = s.room;
    s.buffer = buffer;
    s.pending = buffer;
    s.capacity = for_output ? output_buffer_size : input_buffer_size;
    s.next = buffer;
    s.end = buffer + (for_output ? output_buffer_size : 0);
    s.fd = -1;
    s.owns_fd = false;
    s.text = false;
    s.at_end = false;
    s.pending_cr = false;
    s.cut_short = false;
    s.error = false;
    s.error_code = 0;
    s.transferred = 0;
    s.history = 0;
    s.mem_in = nullptr;
    s.mem_in_len = 0;
    s.mem_out = nullptr;
    s.mem_out_cap = 0;
    s.mem_out_len = 0;
    s.mem_discard = false;
}

void set_error(Stream& s, int code) {
    if (!s.error) s.error_code = code;
    s.error = true;
}

// One read from the binding: descriptor or memory. Returns bytes read, 0 at end or on error.
size_t raw_read(Stream& s, uint8_t* dst, size_t n) {
    if (s.fd < 0) {
        size_t take = s.mem_in_len < n ? s.mem_in_len : n;
        if (take) std::memcpy(dst, s.mem_in, take);
        s.mem_in += take;
        s.mem_in_len -= take;
        s.transferred += take;
        return take;
    }
    for (;;) {
        ssize_t got = read(s.fd, dst, n);
        if (got >= 0) {
            s.transferred += static_cast<uint64_t>(got);
            return static_cast<size_t>(got);
        }
        if (errno == EINTR) continue;
        // Read errors end the data, as the codec expects.
        set_error(s, errno);
        return 0;
    }
}

size_t raw_write(Stream& s, const uint8_t* src, size_t n) {
    if (s.fd < 0) {
        if (s.mem_out == nullptr && !s.mem_discard) {
            set_error(s, EBADF);
            return 0;
        }
        size_t room =
            s.mem_out_cap - (s.mem_out_len < s.mem_out_cap ? s.mem_out_len : s.mem_out_cap);
        size_t take = room < n ? room : n;
        if (take) std::memcpy(s.mem_out + s.mem_out_len, src, take);
        if (take < n && !s.mem_discard) {
            s.mem_out_len += take;
            s.transferred += take;
            set_error(s, ENOSPC);
            return take;
        }
        s.mem_out_len += n;
        s.transferred += n;
        return n;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t put = write(s.fd, src + done, n - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        set_error(s, put < 0 ? errno : EIO);
        break;
    }
    s.transferred += done;
    return done;
}

// True when the whole of the input is there already: a regular file or memory.
bool holds_all_data(const Stream& s) {
    struct stat st;
    return s.fd < 0 || (fstat(s.fd, &st) == 0 && S_ISREG(st.st_mode));
}

// Translates buf[0, len) in place from the file's text form; returns the bytes delivered.
size_t translate_text_input(Stream& s, uint8_t* buf, size_t len) {
    size_t w = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = buf[i];
        if (b == 0x1A) {
            s.at_end = true;
            // Whatever follows is not read: one byte more tells whether anything was left out. Only
            // where that byte is there to be read without waiting for a writer.
            uint8_t probe;
            s.cut_short = i + 1 < len || (holds_all_data(s) && raw_read(s, &probe, 1) == 1);
            break;
        }
        if (b == '\r') {
            if (i + 1 == len) {
                s.pending_cr = true;
                break;
            }
            if (buf[i + 1] == '\n') continue;
        }
        buf[w++] = b;
    }
    return w;
}

void close_owned(Stream& s) {
    if (s.owns_fd && s.fd >= 0) close(s.fd);
    s.owns_fd = false;
    s.fd = -1;
}

}  // namespace

void start_input_stream(Stream& s, uint8_t* room) {
    s.room = room;
    reset_stream(s, false);
}

void start_output_stream(Stream& s, uint8_t* room) {
    s.room = room;
    reset_stream(s, true);
}

bool stream_refill(Stream& s) {
    for (;;) {
        if (s.at_end) {
            if (s.history == 0) s.end = s.buffer;
            s.next = s.end;
            return false;
        }
        if (!s.text) {
            size_t kept = 0;
            if (s.history != 0) {
                kept = static_cast<size_t>(s.end - s.buffer) < s.history
                           ? static_cast<size_t>(s.end - s.buffer)
                           : s.history;
                std::memmove(s.buffer, s.end - kept, kept);
                // Until the read brings more, the buffer holds just the kept bytes, all taken.
                s.next = s.end = s.buffer + kept;
            }
            size_t got = raw_read(s, s.buffer + kept, s.capacity - kept);
            if (got == 0) {
                s.at_end = true;
                continue;
            }
            s.next = s.buffer + kept;
            s.end = s.next + got;
            return true;
        }
        size_t have = 0;
        if (s.pending_cr) {
            s.buffer[0] = '\r';
            have = 1;
            s.pending_cr = false;
        }
        size_t got = raw_read(s, s.buffer + have, s.capacity - have);
        size_t delivered;
        if (got == 0) {
            // A CR held back from the last read is the last byte of the file.
            s.at_end = true;
            delivered = have;
        } else {
            delivered = translate_text_input(s, s.buffer, have + got);
        }
        if (delivered == 0) continue;
        s.next = s.buffer;
        s.end = s.buffer + delivered;
        return true;
    }
}

void keep_input_history(Stream& s, size_t bytes) {
    s.history = bytes < s.capacity / 2 ? bytes : s.capacity / 2;
}

bool stream_reads_at(const Stream& s, uint64_t* position) {
    if (s.fd < 0 || s.text || s.history != 0) return false;
    struct stat st;
    if (fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t at = lseek(s.fd, 0, SEEK_CUR);
    if (at < 0) return false;
    *position = static_cast<uint64_t>(at);
    return true;
}

size_t stream_read_at(const Stream& s, uint8_t* dst, size_t n, uint64_t position, int* error) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(s.fd, dst + done, n - done, static_cast<off_t>(position + done));
        if (got > 0) {
            done += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) *error = errno;
        break;
    }
    return done;
}

void stream_read_at_end(Stream& s, uint64_t position, int error) {
    const off_t before = lseek(s.fd, 0, SEEK_CUR);
    if (before >= 0 && static_cast<uint64_t>(before) < position) {
        s.transferred += position - static_cast<uint64_t>(before);
        lseek(s.fd, static_cast<off_t>(position), SEEK_SET);
    }
    s.next = s.end;
    if (error != 0) set_error(s, error);
    s.at_end = true;
}

size_t stream_read_block(Stream& s, uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (s.next == s.end && !stream_refill(s)) break;
        size_t avail = static_cast<size_t>(s.end - s.next);
        size_t take = avail < n - done ? avail : n - done;
        std::memcpy(dst + done, s.next, take);
        s.next += take;
        done += take;
    }
    return done;
}

namespace {

// Hands bytes to the binding, translated in text mode.
void write_through(Stream& s, const uint8_t* from, size_t len) {
    if (len == 0 || s.error) return;
    if (!s.text) {
        raw_write(s, from, len);
        return;
    }
    // Translated a slice at a time, so the scratch area stays small whatever the buffer size.
    uint8_t* const scratch = s.room + output_buffer_size;
    while (len > 0 && !s.error) {
        size_t slice = len < text_scratch_size ? len : text_scratch_size;
        size_t w = 0;
        for (size_t i = 0; i < slice; ++i) {
            if (from[i] == '\n') scratch[w++] = '\r';
            scratch[w++] = from[i];
        }
        raw_write(s, scratch, w);
        from += slice;
        len -= slice;
    }
}

// Hands over the bytes from s.pending to s.next.
void hand_over(Stream& s) {
    const uint8_t* from = s.pending;
    s.pending = s.next;
    write_through(s, from, static_cast<size_t>(s.next - from));
}

}  // namespace

void stream_drain(Stream& s) {
    hand_over(s);
    s.next = s.pending = s.buffer;
}

bool stream_hand_over(Stream& s, const uint8_t* src, size_t n) {
    stream_drain(s);
    write_through(s, src, n);
    return !s.error;
}

size_t stream_write_block(Stream& s, const uint8_t* src, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (s.next == s.end) stream_drain(s);
        if (s.error) return done;
        size_t room = static_cast<size_t>(s.end - s.next);
        size_t take = room < n - done ? room : n - done;
        std::memcpy(s.next, src + done, take);
        s.next += take;
        done += take;
    }
    return done;
}

void stream_flush(Stream& s) {
    stream_drain(s);
}

namespace {

// Opens name for reading into s; a folder fails with EISDIR, and with regular_only
// anything but a regular file gives input_not_regular. Unless follow_link, a symbolic link fails
// with ELOOP.
InputBinding open_input(Stream& s, int folder, const char* name, const char* mode,
                        bool regular_only, bool follow_link) {
    close_owned(s);
    reset_stream(s, false);
    s.at_end = true;
    struct stat st;
    if (regular_only && fstatat(folder, name, &st, 0) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode))
        return input_not_regular;
    int flags = O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK | O_NOCTTY : 0) |
                (follow_link ? 0 : O_NOFOLLOW);
    int fd;
    do { fd = openat(folder, name, flags); } while (fd < 0 && errno == EINTR);
    if (fd < 0) return input_not_opened;
    bool known = fstat(fd, &st) == 0;
    if (!known && regular_only) {
        // What the file is cannot be told, so it cannot be replaced: the system's reason is kept.
        int saved = errno;
        close(fd);
        errno = saved;
        return input_not_opened;
    }
    // A folder opens for reading but every read fails: refuse it here, before any output exists.
    if (known && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return input_not_opened;
    }
    if (regular_only) {
        // What was opened is what counts: the name may have changed since it was looked at.
        if (!S_ISREG(st.st_mode)) {
            close(fd);
            return input_not_regular;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    s.at_end = false;
    s.fd = fd;
    s.owns_fd = true;
    s.text = mode[1] == 't';
    return input_bound;
}

// Binds s to a descriptor just created for it, or records why there is none.
bool take_output(Stream& s, int fd, const char* mode) {
    if (fd < 0) {
        int saved = errno;
        set_error(s, saved);
        errno = saved;
        return false;
    }
    s.fd = fd;
    s.owns_fd = true;
    s.text = mode[1] == 't';
    return true;
}

}  // namespace

bool bind_input_file(Stream& s, const char* name, const char* mode) {
    return open_input(s, AT_FDCWD, name, mode, false, true) == input_bound;
}

InputBinding bind_regular_input_file(Stream& s, int folder, const char* name, const char* mode,
                                     bool follow_link) {
    return open_input(s, folder, name, mode, true, follow_link);
}

bool bind_output_file(Stream& s, const char* name, const char* mode) {
    close_owned(s);
    reset_stream(s, true);
    int fd;
    do {
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return take_output(s, fd, mode);
}

bool bind_output_temporary(Stream& s, int folder, char* name_template, const char* mode) {
    close_owned(s);
    reset_stream(s, true);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char* tail = name_template + std::strlen(name_template) - 6;
    int fd = -1;
    // Created exclusively, readable and writable by its owner only; a name taken meanwhile, by
    // chance or planted, is passed over for another.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // One request to the system for all six: the name needs to be new, not evenly spread.
        uint8_t random[6];
        arc4random_buf(random, sizeof random);
        for (int k = 0; k < 6; ++k) tail[k] = letters[random[k] % (sizeof letters - 1)];
        fd =
            openat(folder, name_template, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR)) break;
    }
    return take_output(s, fd, mode);
}

void bind_input_descriptor(Stream& s, int fd) {
    close_owned(s);
    reset_stream(s, false);
    s.fd = fd;
}

bool bind_input_opened(Stream& s, int fd, const char* mode) {
    close_owned(s);
    reset_stream(s, false);
    if (fd < 0) {
        s.at_end = true;
        return false;
    }
    s.fd = fd;
    s.owns_fd = true;
    s.text = mode[1] == 't';
    return true;
}

void bind_output_descriptor(Stream& s, int fd) {
    close_owned(s);
    reset_stream(s, true);
    s.fd = fd;
}

void reserve_standard_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open gives the lowest free number, which is fd itself since the lower ones are open.
        int stand_in = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (stand_in >= 0 && stand_in != fd) {
            dup2(stand_in, fd);
            close(stand_in);
        }
    }
}

void bind_input_memory(Stream& s, const uint8_t* data, size_t len) {
    close_owned(s);
    reset_stream(s, false);
    s.mem_in = data;
    s.mem_in_len = len;
}

void bind_output_memory(Stream& s, uint8_t* data, size_t cap, bool discard) {
    close_owned(s);
    reset_stream(s, true);
    s.mem_out = data;
    s.mem_out_cap = cap;
    s.mem_discard = discard;
}

int output_descriptor(const Stream& s) {
    return s.owns_fd ? s.fd : -1;
}

int close_output(Stream& s) {
    stream_flush(s);
    int result = s.error ? -1 : 0;
    int code = s.error_code;
    if (s.owns_fd && s.fd >= 0) {
        int rc = close(s.fd);
        if (rc != 0 && result == 0 && errno != EINTR) {
            result = -1;
            code = errno;
        }
    }
    s.owns_fd = false;
    s.fd = -1;
    if (result != 0) errno = code;
    return result;
}

int close_standard_output(Stream& s) {
    stream_flush(s);
    if (s.error) {
        errno = s.error_code;
        return -1;
    }
    // Linux releases the descriptor even when interrupted; nothing more can be learnt then.
    if (close(1) != 0 && errno != EINTR) return -1;
    return 0;
}

int read_input_status(const Stream& s, FileStatus* status) {
    if (s.fd < 0) {
        errno = EBADF;
        return -1;
    }
    return read_descriptor_status(s.fd, status);
}

void release_input(Stream& s) {
    close_owned(s);
    s.at_end = true;
}
