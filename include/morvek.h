/* morvek.h: reading and writing morvek's compressed streams (adaptive LZW, beginning 0x1F 0x9D)
 * from C.
 *
 * The library keeps all its state in contexts the caller owns: an encoder for writing streams, a
 * decoder for reading them, each usable for one stream after another and from any one thread at a
 * time. Input is given in buffers of any size and output taken into room of any size; each call
 * returns a morvek_result and never prints, ends the process or touches a file.
 *
 * Writing:  morvek_encoder_create, morvek_encode_begin, then morvek_encode until MORVEK_DONE.
 * Reading:  morvek_decoder_create, morvek_decode_begin, then morvek_decode until MORVEK_DONE (or
 *           MORVEK_DAMAGED). morvek_decode_header reads the header alone first when wanted.
 * The input given so far is marked the last with morvek_input.last; a call takes what it can of the
 * input (advancing pos) and fills what it can of the room (advancing pos), and says why it
 * stopped. morvek_compress and morvek_decompress do a whole stream in one call;
 * morvek_decode_all and morvek_encode_all do the rest of one on threads.
 *
 * Calls may come in any order: one out of turn is refused with MORVEK_BAD_PARAMETERS and changes
 * nothing. docs/api.md is the reference. */
#ifndef MORVEK_H
#define MORVEK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MORVEK_API __attribute__((visibility("default")))
#else
#define MORVEK_API
#endif

#define MORVEK_VERSION_MAJOR 4
#define MORVEK_VERSION_MINOR 0
#define MORVEK_VERSION_PATCH 0
/* The version as one number, MAJOR * 10000 + MINOR * 100 + PATCH, and as text ("4.0.0"). */
#define MORVEK_VERSION_NUMBER \
    (MORVEK_VERSION_MAJOR * 10000 + MORVEK_VERSION_MINOR * 100 + MORVEK_VERSION_PATCH)

typedef enum morvek_result {
    MORVEK_DONE = 0,           /* the stream is complete and all its output given */
    MORVEK_NEEDS_INPUT = 1,    /* all input given is taken: give more, or mark it the last */
    MORVEK_NEEDS_ROOM = 2,     /* output waits: call again with room */
    MORVEK_DAMAGED = 3,        /* the code data is damaged; everything before it was given */
    MORVEK_NOT_COMPRESSED = 4, /* the header's magic bytes are wrong or missing */
    MORVEK_TOO_WIDE = 5,       /* the header declares wider codes than can be read (over 16) */
    MORVEK_BAD_PARAMETERS = 6, /* settings out of range, bad buffers, or a call out of turn */
    MORVEK_CUT_SHORT = 7,      /* morvek_decompress: the data ends where no writer ends a stream;
                                  all output was given (the streaming calls tell this through
                                  morvek_decoder_cut_short after MORVEK_DONE) */
    MORVEK_NO_MEMORY = 8       /* a context could not be allocated (the one-shot calls) */
} morvek_result;

/* A buffer's data may be NULL only with size 0; size is at most PTRDIFF_MAX and data + size must
 * not pass the end of the address space; the input and the output room of one call must not
 * overlap. A call given otherwise is refused with MORVEK_BAD_PARAMETERS. */
typedef struct morvek_input {
    const void* data;
    size_t size;
    size_t pos; /* bytes of data taken; advanced by the calls */
    int last;   /* nonzero: nothing follows data[size - 1] in this stream */
} morvek_input;

typedef struct morvek_output {
    void* data;
    size_t size;
    size_t pos; /* bytes of data filled; advanced by the calls */
} morvek_output;

typedef struct morvek_encoder morvek_encoder;
typedef struct morvek_decoder morvek_decoder;

/* Set size to sizeof(morvek_encoder_settings) (morvek_encoder_defaults does), so that fields added
 * at the end later are known to be absent from a caller built before them; 0 is taken as this
 * layout. A record of the layout before size was added (maxbits first) is still read right. */
typedef struct morvek_encoder_settings {
    unsigned int size;
    int maxbits;              /* the widest code, 9 to 16; streams of more than 12 bits cannot
                                 be read by programs with a 12-bit dictionary */
    int block_mode;           /* nonzero: the dictionary is emptied when the ratio falls */
    int no_header;            /* nonzero: the stream is the code data alone */
    int line_feeds_twice;     /* nonzero: each line feed counts as two input bytes in the ratio
                                 (input that was read with CR LF pairs taken as line feeds) */
    unsigned char saved_char; /* a character saved in the header, 0 for none */
} morvek_encoder_settings;

/* The header of a stream being read. */
typedef struct morvek_header {
    int maxbits;
    int block_mode;
    int saved_char; /* -1 when there is none */
} morvek_header;

/* Memory for contexts from the caller: alloc returns size bytes (any alignment malloc gives) or
 * NULL, free gives back what alloc returned; opaque is passed to both. */
typedef struct morvek_allocator {
    void* (*alloc)(void* opaque, size_t size);
    void (*free)(void* opaque, void* block);
    void* opaque;
} morvek_allocator;

/* The library's version, MORVEK_VERSION_NUMBER and its text as built (may differ from the
 * header a program was compiled with). */
MORVEK_API unsigned int morvek_version_number(void);
MORVEK_API const char* morvek_version_string(void);

/* 12 bits, block mode, a header without a saved character: the command's defaults, with size
 * set. Does nothing given NULL. */
MORVEK_API void morvek_encoder_defaults(morvek_encoder_settings* settings);

/* The most bytes a stream with a header of codes up to maxbits (9 to 16) can take for size input
 * bytes, whatever they are; 0 when maxbits is out of range or the bound does not fit a size_t. */
MORVEK_API size_t morvek_compress_bound(size_t size, int maxbits);

/* Contexts; NULL when memory is short. A new context is fully defined (no stream begun, counts and
 * damage offsets 0). An encoder takes about 1.3 MiB of address space, of which a stream of 9 to
 * 12 bits touches 130 KiB; a decoder about 1.9 MiB; a stream touches only what it needs. The
 * _with forms take memory from allocator (copied; NULL: the C library's malloc and free), and
 * the free calls give it back the same way. Freeing NULL does nothing. */
MORVEK_API morvek_encoder* morvek_encoder_create(void);
MORVEK_API morvek_encoder* morvek_encoder_create_with(const morvek_allocator* allocator);
MORVEK_API void morvek_encoder_free(morvek_encoder* encoder);
MORVEK_API morvek_decoder* morvek_decoder_create(void);
MORVEK_API morvek_decoder* morvek_decoder_create_with(const morvek_allocator* allocator);
MORVEK_API void morvek_decoder_free(morvek_decoder* decoder);

/* Begins a stream; an unfinished one is abandoned. Refused (MORVEK_BAD_PARAMETERS) for settings
 * out of range, and then nothing changes: a stream under way goes on. */
MORVEK_API morvek_result morvek_encode_begin(morvek_encoder* encoder,
                                             const morvek_encoder_settings* settings);
/* Compresses input into output. MORVEK_DONE once input->last was set, all input taken and the
 * whole stream given. */
MORVEK_API morvek_result morvek_encode(morvek_encoder* encoder, morvek_input* input,
                                       morvek_output* output);
/* The stream's counts as the ratio sees them: input bytes (line feeds twice when asked) and
 * output bytes (3 for the header, whatever it holds). Output larger than input means no gain.
 * Both 0 before the first stream, and for a NULL encoder. */
MORVEK_API void morvek_encoder_counts(const morvek_encoder* encoder, long long* input_count,
                                      long long* output_count);

/* Begins a stream. With no_header, the stream is code data of maxbits (9 to 16) and block_mode;
 * otherwise those come from its header and the two are ignored. Output of an earlier stream not
 * yet taken is dropped. Refused (MORVEK_BAD_PARAMETERS) for a width out of range, and then
 * nothing changes: a stream under way goes on. */
MORVEK_API morvek_result morvek_decode_begin(morvek_decoder* decoder, int no_header, int maxbits,
                                             int block_mode);
/* Reads the header alone (if the stream has one): MORVEK_DONE with *header filled, or
 * MORVEK_NEEDS_INPUT, MORVEK_NOT_COMPRESSED, MORVEK_TOO_WIDE (header->maxbits says how wide). */
MORVEK_API morvek_result morvek_decode_header(morvek_decoder* decoder, morvek_input* input,
                                              morvek_header* header);
/* Expands input into output, reading the header first if still due. */
MORVEK_API morvek_result morvek_decode(morvek_decoder* decoder, morvek_input* input,
                                       morvek_output* output);
/* The same without a copy: *data and *size show the bytes expanded by this call in the decoder's
 * own window, valid until the next call on this decoder. MORVEK_NEEDS_ROOM here means: use the
 * bytes shown, then call again. The next call of any kind on the decoder takes the bytes shown
 * as given, so a view and a copy may follow one another. */
MORVEK_API morvek_result morvek_decode_view(morvek_decoder* decoder, morvek_input* input,
                                            const void** data, size_t* size);
/* After MORVEK_DAMAGED: the offset in the stream of the group of codes that holds the damage,
 * and how many bytes were expanded before it. Both 0 otherwise, and for a NULL decoder. */
MORVEK_API void morvek_decoder_damage(const morvek_decoder* decoder,
                                      unsigned long long* stream_offset,
                                      unsigned long long* output_offset);
/* After MORVEK_DONE: nonzero when the data ended where no writer ends a stream (a last group or
 * code cut through, a reset code last), which the command reports as "cut short". The bytes given
 * are then what the command gives: a last code cut through takes its missing bits from what the
 * reader's buffer holds at that place (the group read before it; zero bits in a new context), and
 * is expanded if that makes a valid code (otherwise the result was MORVEK_DAMAGED). 0 before the
 * end, and for a NULL decoder. */
MORVEK_API int morvek_decoder_cut_short(const morvek_decoder* decoder);

/* One stream in one call. morvek_compress writes the stream of src (settings NULL: the defaults)
 * into dst; morvek_compress_bound(src_size, maxbits) bytes are always room enough.
 * morvek_decompress expands the stream in src (with its header) into dst. Both set *written to the
 * bytes written and return MORVEK_DONE, or MORVEK_NEEDS_ROOM when dst is too small (*written is
 * then dst_size and the rest is lost), MORVEK_CUT_SHORT (decompress: all output written, but the
 * data ended where no writer ends a stream), MORVEK_DAMAGED, MORVEK_NOT_COMPRESSED,
 * MORVEK_TOO_WIDE, MORVEK_BAD_PARAMETERS or MORVEK_NO_MEMORY. morvek_decompressed_size sets *size
 * to the bytes morvek_decompress would write (expanding the stream to count them), with the
 * result morvek_decompress would return given room enough. */
MORVEK_API morvek_result morvek_compress(void* dst, size_t dst_size, size_t* written,
                                         const void* src, size_t src_size,
                                         const morvek_encoder_settings* settings);
MORVEK_API morvek_result morvek_decompress(void* dst, size_t dst_size, size_t* written,
                                           const void* src, size_t src_size);
MORVEK_API morvek_result morvek_decompressed_size(const void* src, size_t src_size,
                                                  unsigned long long* size);

/* Receives output in order: size bytes at data, readable during the call only. Nonzero goes on;
 * 0 stops the call, which returns MORVEK_NEEDS_ROOM. */
typedef int (*morvek_write_fn)(void* user, const void* data, size_t size);

/* The whole rest of a stream in one call on up to `threads` threads, its output through write:
 * 0 for every core the process may run on (its CPU affinity), 1 for the calling thread alone, N
 * for at most N; never more than those cores, and fewer for input too short to share. input->last
 * must be set: all of input is the rest of the stream. The call starts its threads and ends them
 * before it returns; they take no signals. When no thread can be started, the calling thread does
 * the work.
 *
 * morvek_decode_all, after morvek_decode_begin (and morvek_decode_header if wanted): the result,
 * the bytes, and what morvek_decoder_damage and morvek_decoder_cut_short tell afterwards are
 * morvek_decode's on the same input, for every thread count and every stream, damaged and cut
 * short ones included. A stream morvek_decode has begun to expand is finished on this thread.
 *
 * morvek_encode_all, after morvek_encode_begin: with threads 1, morvek_encode's stream. With any
 * other count, in block mode, the input is cut into pieces of 2 MiB, each compressed from an
 * empty dictionary and each but the last ended by a reset code: a stream every reader expands,
 * the same for every count but 1 (and a little larger than the single encoder's). That needs a
 * stream just begun (MORVEK_BAD_PARAMETERS otherwise); if no thread can be started, it is the
 * single encoder's stream instead. Without block mode, threads changes nothing.
 * morvek_encoder_counts gives the stream's counts.
 *
 * Both return MORVEK_DONE, MORVEK_NEEDS_ROOM when write stopped them (the stream is given up:
 * begin another), the streaming call's other results, or MORVEK_BAD_PARAMETERS for threads below
 * 0, a NULL write, or input->last not set. A static link of these two needs the C++ runtime
 * (docs/api.md). */
MORVEK_API morvek_result morvek_decode_all(morvek_decoder* decoder, morvek_input* input,
                                           int threads, morvek_write_fn write, void* user);
MORVEK_API morvek_result morvek_encode_all(morvek_encoder* encoder, morvek_input* input,
                                           int threads, morvek_write_fn write, void* user);

/* A short English text for a result; any value gives a text ("unknown result" for one outside
 * the list above). */
MORVEK_API const char* morvek_result_text(morvek_result result);

#ifdef __cplusplus
}
#endif

#endif
