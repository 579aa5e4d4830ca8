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
 * stopped. */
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

typedef enum morvek_result {
    MORVEK_DONE = 0,           /* the stream is complete and all its output given */
    MORVEK_NEEDS_INPUT = 1,    /* all input given is taken: give more, or mark it the last */
    MORVEK_NEEDS_ROOM = 2,     /* output waits: call again with room */
    MORVEK_DAMAGED = 3,        /* the code data is damaged; everything before it was given */
    MORVEK_NOT_COMPRESSED = 4, /* the header's magic bytes are wrong or missing */
    MORVEK_TOO_WIDE = 5,       /* the header declares wider codes than can be read (over 16) */
    MORVEK_BAD_PARAMETERS = 6  /* settings out of range, or a call out of turn */
} morvek_result;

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

typedef struct morvek_encoder_settings {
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

/* 12 bits, block mode, a header without a saved character: the command's defaults. */
MORVEK_API void morvek_encoder_defaults(morvek_encoder_settings* settings);

/* Contexts; NULL when memory is short. An encoder takes about 1.3 MiB of address space, of which
 * a stream of 9 to 12 bits touches 130 KiB; a decoder about 1.9 MiB; a stream touches only what
 * it needs. */
MORVEK_API morvek_encoder* morvek_encoder_create(void);
MORVEK_API void morvek_encoder_free(morvek_encoder* encoder);
MORVEK_API morvek_decoder* morvek_decoder_create(void);
MORVEK_API void morvek_decoder_free(morvek_decoder* decoder);

/* Begins a stream; an unfinished one is abandoned. */
MORVEK_API morvek_result morvek_encode_begin(morvek_encoder* encoder,
                                             const morvek_encoder_settings* settings);
/* Compresses input into output. MORVEK_DONE once input->last was set, all input taken and the
 * whole stream given. */
MORVEK_API morvek_result morvek_encode(morvek_encoder* encoder, morvek_input* input,
                                       morvek_output* output);
/* The stream's counts as the ratio sees them: input bytes (line feeds twice when asked) and
 * output bytes (3 for the header, whatever it holds). Output larger than input means no gain. */
MORVEK_API void morvek_encoder_counts(const morvek_encoder* encoder, long long* input_count,
                                      long long* output_count);

/* Begins a stream. With no_header, the stream is code data of maxbits (9 to 16) and block_mode;
 * otherwise those come from its header and the two are ignored. Output of an earlier stream not
 * yet taken is dropped. */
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
 * bytes shown, then call again. */
MORVEK_API morvek_result morvek_decode_view(morvek_decoder* decoder, morvek_input* input,
                                            const void** data, size_t* size);
/* After MORVEK_DAMAGED: the offset in the stream of the group of codes that holds the damage,
 * and how many bytes were expanded before it. */
MORVEK_API void morvek_decoder_damage(const morvek_decoder* decoder,
                                      unsigned long long* stream_offset,
                                      unsigned long long* output_offset);

/* A short English text for a result. */
MORVEK_API const char* morvek_result_text(morvek_result result);

#ifdef __cplusplus
}
#endif

#endif
