// The progress line of long work: with -v on a terminal standard error, once the work has run for
// a second, a line with the input's name, the bytes read and written and, for a named file, the
// share read, rewritten in place at most four times a second and erased before any message.
#pragma once

#include <cstddef>
#include <cstdint>

// On while work is watched; the input stream looks at it once per refill of its buffer, so the
// clock is read there and never in the codec's loops.
extern bool progress_watching;

// Lets this run show progress lines (decided once by the driver).
void progress_allow();
// Starts watching the work on the current streams. label names the input ("stdin" or the
// operand); label_shown says that "label: " already stands on the line; named asks for the share
// read of the input file's size.
void progress_begin(const char* label, bool label_shown, bool named);
// Called at each refill of the current input while watching.
void progress_refilled();
// Stops watching and erases the line, leaving "label: " where it stood before.
void progress_end();

// The line's text into dst (cap bytes with the NUL): "label: 12.3 MiB read, 4.5 MiB written" and
// ", 37%" when total (the input's size) is positive. It is kept shorter than columns: a label that
// is not yet on the line loses its front to "..."; otherwise, or when even that does not fit, the
// result is empty, as it is for a label holding a control character. Returns the text's length.
size_t format_progress(char* dst, size_t cap, const char* label, bool label_shown,
                       uint64_t bytes_read, uint64_t bytes_written, int64_t total, int columns);
