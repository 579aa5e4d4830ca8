// Progress of long work on a terminal, driven from the input's refills.
#include "platform/progress.h"

#include "platform/console.h"
#include "platform/shown_name.h"
#include "platform/stream.h"
#include "platform/terminal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr uint64_t first_delay_ms = 1000;
constexpr uint64_t update_interval_ms = 250;

// "123 B", "45.6 KiB", "7.8 MiB", "9.0 GiB".
void format_size(char* dst, size_t cap, uint64_t bytes) {
    if (bytes < 1024) {
        std::snprintf(dst, cap, "%" PRIu64 " B", bytes);
        return;
    }
    // Three letters each, in one string: a table of pointers would be data the loader writes.
    static constexpr char units[] = "KiBMiBGiBTiB";
    int unit = 0;
    uint64_t scale = 1024;
    while (unit < 3 && bytes / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    // Tenths of the unit, rounded down (a count past 2^60 bytes would overflow; none gets there).
    uint64_t tenths = bytes * 10 / scale;
    std::snprintf(dst, cap, "%" PRIu64 ".%" PRIu64 " %.3s", tenths / 10, tenths % 10,
                  units + 3 * unit);
}

int64_t regular_file_size(int fd) {
    int saved = errno;
    struct stat st;
    int64_t size = (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                       ? static_cast<int64_t>(st.st_size)
                       : -1;
    errno = saved;
    return size;
}

}  // namespace

size_t format_progress(char* dst, size_t cap, const char* label, bool label_shown,
                       uint64_t bytes_read, uint64_t bytes_written, int64_t total, int columns) {
    if (cap == 0) return 0;
    dst[0] = '\0';
    char read_text[32], written_text[32], stats[96];
    format_size(read_text, sizeof read_text, bytes_read);
    format_size(written_text, sizeof written_text, bytes_written);
    int stats_len;
    if (total > 0) {
        // Without overflow: below 2^56 bytes the product fits, above it a hundredth of the size is
        // exact enough.
        uint64_t size = static_cast<uint64_t>(total);
        uint64_t percent = bytes_read >= size           ? 100
                           : size < (uint64_t{1} << 56) ? bytes_read * 100 / size
                                                        : bytes_read / (size / 100);
        stats_len = std::snprintf(stats, sizeof stats, "%s read, %s written, %" PRIu64 "%%",
                                  read_text, written_text, percent);
    } else {
        stats_len =
            std::snprintf(stats, sizeof stats, "%s read, %s written", read_text, written_text);
    }
    // The whole line stays short of the last column, so the terminal never wraps it.
    size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    if (room > cap - 1) room = cap - 1;
    size_t label_len = std::strlen(label);
    // A control character in the name would move the cursor off the line that is redrawn.
    for (size_t k = 0; k < label_len; ++k)
        if (static_cast<unsigned char>(label[k]) < 0x20 || label[k] == 0x7F) return 0;
    size_t fixed = 2 + static_cast<size_t>(stats_len);
    if (label_len + fixed <= room) {
        return static_cast<size_t>(std::snprintf(dst, cap, "%s: %s", label, stats));
    }
    const size_t dots = 3;
    if (label_shown || fixed + dots + 1 > room) return 0;
    const char* tail = label + label_len - (room - fixed - dots);
    // Never half a UTF-8 character: its continuation bytes go with it.
    while ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80) ++tail;
    return static_cast<size_t>(std::snprintf(dst, cap, "...%s: %s", tail, stats));
}

void progress_begin(Progress& p, const char* label, bool label_shown, bool named, const Stream& in,
                    const Stream& out) {
    if (!p.allowed) return;
    // Shown as every message shows it, so that the part kept on erasing matches what stands there.
    p.label = shown_name(label);
    p.label_shown = label_shown;
    p.total = named ? regular_file_size(in.fd) : -1;
    int columns = terminal_columns(2);
    p.columns = columns > 0 ? columns : 80;
    p.output_before = out.transferred;
    p.next_show_ms = monotonic_milliseconds() + first_delay_ms;
    p.watching = true;
}

void progress_refilled(Progress& p, Console& console, const Stream& in, const Stream& out) {
    uint64_t now = monotonic_milliseconds();
    if (now < p.next_show_ms) return;
    p.next_show_ms = now + update_interval_ms;
    char text[512];
    size_t len = format_progress(text, sizeof text, p.label.c_str(), p.label_shown, in.transferred,
                                 out.transferred - p.output_before, p.total, p.columns);
    if (len == 0) return;
    show_status_line(console, text, p.label_shown ? p.label.size() + 2 : 0);
}

void progress_end(Progress& p, Console& console) {
    p.watching = false;
    clear_status_line(console);
}
