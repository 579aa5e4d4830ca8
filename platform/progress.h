// The progress line of long work: with -v on a terminal standard error, once the work has run for
// a second, a line with the input's name, the bytes read and written and, for a named file, the
// share read, rewritten in place at most four times a second and erased before any message.
#pragma once

#include "platform/console.h"
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The progress line of one run.
struct Progress {
    bool allowed;  // this run may show progress lines (decided once by the driver)
    // On while work is watched; the driver's codec loops look at it once per refill of the input
    // buffer, so the clock is read there and never in the codec's own loops.
    bool watching;
    std::string label;  // as every message shows it
    bool label_shown;
    int64_t total;
    int columns;
    uint64_t next_show_ms;
    // Standard output stays bound across the operands of -c: count this operand's bytes only.
    uint64_t output_before;
};

// Starts watching the work on the streams in and out. label names the input ("stdin" or the
// operand); label_shown says that "label: " already stands on the line; named asks for the share
// read of the input file's size.
void progress_begin(Progress& p, const char* label, bool label_shown, bool named, const Stream& in,
                    const Stream& out);
// Called at each refill of the input while watching.
void progress_refilled(Progress& p, Console& console, const Stream& in, const Stream& out);
// Stops watching and erases the line, leaving "label: " where it stood before.
void progress_end(Progress& p, Console& console);

// The line's text into dst (cap bytes with the NUL): "label: 12.3 MiB read, 4.5 MiB written" and
// ", 37%" when total (the input's size) is positive. It is kept shorter than columns: a label that
// is not yet on the line loses its front to "..."; otherwise, or when even that does not fit, the
// result is empty, as it is for a label holding a control character. Returns the text's length.
size_t format_progress(char* dst, size_t cap, const char* label, bool label_shown,
                       uint64_t bytes_read, uint64_t bytes_written, int64_t total, int columns);
