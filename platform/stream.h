// Byte-buffered input and output streams bound to a file descriptor (the process's own standard
// streams or a named file) or to memory, with the MS-DOS text-mode translation ("rt", "wt") done
// here because Linux descriptors have none. The caller keeps each stream and the room it works in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_status.h"

struct Stream {
    uint8_t* room;  // given at the start, the stream's for its life (see start_input_stream)
    uint8_t* next;  // reading: next unread byte; writing: next free byte
    uint8_t* end;   // reading: end of the data buffered; writing: end of the buffer
    uint8_t* buffer;
    uint8_t* pending;  // writing: first buffered byte not yet handed over
    size_t capacity;
    int fd;                // -1 when bound to memory
    bool owns_fd;          // a named file of ours, closed at the next rebinding
    bool text;             // text-mode translation on this binding
    bool at_end;           // input: no more data will come (sticky once a Ctrl-Z is met)
    bool pending_cr;       // text input: a CR ended the last read; its LF may start the next one
    bool cut_short;        // text input: a Ctrl-Z ended it with more data after it
    bool error;            // error indicator
    int error_code;        // errno of the first failure, for perror-style messages
    uint64_t transferred;  // bytes read from or handed to the binding, as the file holds them
    size_t history;        // binary input: bytes kept before the next chunk at each refill
    // memory binding
    const uint8_t* mem_in;
    size_t mem_in_len;
    uint8_t* mem_out;
    size_t mem_out_cap;
    size_t mem_out_len;  // bytes delivered, also counted past mem_out_cap when discarding
    bool mem_discard;    // memory output: drop what does not fit instead of failing
};

constexpr size_t input_buffer_size = size_t{1} << 17;
// The decoder copies strings from its recent output, so a larger output buffer keeps more of them
// at hand.
constexpr size_t output_buffer_size = size_t{1} << 20;
constexpr size_t text_scratch_size = size_t{1} << 16;
// The room each stream works in: an input's buffer; an output's buffer and the scratch its
// text-mode translation writes to.
constexpr size_t input_room_size = input_buffer_size;
constexpr size_t output_room_size = output_buffer_size + 2 * text_scratch_size;
// Starts s unbound (reads give end of data, writes fail) over room, input_room_size or
// output_room_size bytes that outlive it.
void start_input_stream(Stream& s, uint8_t* room);
void start_output_stream(Stream& s, uint8_t* room);

// Reading. stream_refill fetches the next chunk into the buffer; false at end of data.
bool stream_refill(Stream& s);
inline int stream_get_byte(Stream& s) {
    if (s.next < s.end) return *s.next++;
    if (!stream_refill(s)) return -1;
    return *s.next++;
}
// From now until the input is bound again, each refill of binary input keeps the last `bytes` bytes
// (at most half the buffer) in front of the new ones, and the end of the data leaves the buffer as
// it is: a reader that meets damage can look back that far and scan on from there.
void keep_input_history(Stream& s, size_t bytes);
// Reading at offsets, for workers that read their own pieces of one input at once: whether s is
// binary input from a regular file, and then *position, the file offset its buffered data ends at.
bool stream_reads_at(const Stream& s, uint64_t* position);
// Up to n bytes of s's file from position on (safe on several threads at once); fewer only at the
// end of the file or on an error, whose errno goes to *error.
size_t stream_read_at(const Stream& s, uint8_t* dst, size_t n, uint64_t position, int* error);
// After reads at offsets: the input stands at position, its buffer used up, as though read to
// there; error (0: none) is the first failure met.
void stream_read_at_end(Stream& s, uint64_t position, int error);
// Reads up to n bytes, waiting for all of them; fewer only at end of data or on a read error.
size_t stream_read_block(Stream& s, uint8_t* dst, size_t n);

// Writing. stream_drain hands the buffered bytes to the descriptor or memory and empties the
// buffer.
void stream_drain(Stream& s);
// Hands n bytes that lie elsewhere (the codec's own room) to the binding after what the buffer
// holds, without copying them into the buffer. False once the stream has failed.
bool stream_hand_over(Stream& s, const uint8_t* src, size_t n);
// Returns the number of bytes accepted: fewer than n only when the stream failed meanwhile.
size_t stream_write_block(Stream& s, const uint8_t* src, size_t n);
// Drains the buffer; the error indicator tells whether everything reached its destination.
void stream_flush(Stream& s);

// Binding. Modes are "rb", "rt" for input and "wb", "wt" for output. A failed binding leaves errno
// set and the stream unbound (reads give end of data, writes fail).
bool bind_input_file(Stream& s, const char* name, const char* mode);
// For a file that is to be replaced, name being an entry of folder (see open_folder): binds only
// a regular file, found so without waiting (a FIFO without a writer, a device), and looks at the
// name before opening it, so that a device or FIFO refused is not even opened. A folder fails
// with EISDIR, as in bind_input_file. Unless follow_link, a symbolic link at the name is not
// followed: the open fails with ELOOP.
enum InputBinding { input_bound, input_not_opened, input_not_regular };
InputBinding bind_regular_input_file(Stream& s, int folder, const char* name, const char* mode,
                                     bool follow_link);
// Creates name afresh (it must not exist), readable and writable by its owner only.
bool bind_output_file(Stream& s, const char* name, const char* mode);
// The same in folder under a name made from name_template, an entry of folder whose last six
// characters, "XXXXXX", are replaced by ones that make it new.
bool bind_output_temporary(Stream& s, int folder, char* name_template, const char* mode);
void bind_input_descriptor(Stream& s, int fd);
// Binds the input to fd, a file opened for it, which the stream then owns and closes. A negative
// fd leaves the input unbound and returns false.
bool bind_input_opened(Stream& s, int fd, const char* mode);
void bind_output_descriptor(Stream& s, int fd);
// Puts a stand-in on any of handles 0, 1 and 2 that the run started without, so that no file the
// program opens later takes one of those numbers: a named input on handle 2 would answer the
// overwrite question with its own first line, an output there would take the messages. The
// stand-in fails as a closed handle would: reads of 0, writes of 1 and 2.
void reserve_standard_handles();
void bind_input_memory(Stream& s, const uint8_t* data, size_t len);
void bind_output_memory(Stream& s, uint8_t* data, size_t cap, bool discard);
// The descriptor of the named output file (-1 when there is none).
int output_descriptor(const Stream& s);
// Flushes and closes a named output file. Returns 0, or -1 with errno set when the data may not
// have reached the file. Standard output is flushed and left open.
int close_output(Stream& s);
// Flushes the output and closes the process's standard output, for a run that wrote its results
// there. Returns 0, or -1 with errno set when the data may not have reached its destination.
int close_standard_output(Stream& s);
// The status of the file the input is bound to (its identity tells whether a name leads to it).
int read_input_status(const Stream& s, FileStatus* status);
// Releases a named input file, so that it can be removed on any platform.
void release_input(Stream& s);
