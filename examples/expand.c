/* expand: expands a compressed stream (any width from 9 to 16 bits) from standard input to
 * standard output. Exit status 1, with a message, for input that is not a stream, is too wide or
 * is damaged (everything before the damage is written).
 *
 *   cc expand.c $(pkg-config --cflags --libs morvek) -o expand */
#include <morvek.h>

#include <stdio.h>

int main(void) {
    static unsigned char in_buffer[1 << 16], out_buffer[1 << 16];
    morvek_decoder* decoder = morvek_decoder_create();
    morvek_input in = {in_buffer, 0, 0, 0};
    morvek_result result;
    int status = 0;

    if (decoder == NULL) {
        fputs("expand: out of memory\n", stderr);
        return 1;
    }
    morvek_decode_begin(decoder, 0, 0, 0);
    do {
        morvek_output out = {out_buffer, sizeof out_buffer, 0};
        if (in.pos == in.size && !in.last) {
            in.size = fread(in_buffer, 1, sizeof in_buffer, stdin);
            in.pos = 0;
            if (in.size == 0) {
                if (ferror(stdin)) {
                    perror("expand: stdin");
                    status = 1;
                    break;
                }
                in.last = 1;
            }
        }
        result = morvek_decode(decoder, &in, &out);
        if (fwrite(out_buffer, 1, out.pos, stdout) != out.pos) {
            perror("expand: stdout");
            status = 1;
            break;
        }
    } while (result == MORVEK_NEEDS_INPUT || result == MORVEK_NEEDS_ROOM);
    if (status == 0 && fflush(stdout) != 0) {
        perror("expand: stdout");
        status = 1;
    }
    if (status == 0 && result == MORVEK_DAMAGED) {
        unsigned long long at, written;
        morvek_decoder_damage(decoder, &at, &written);
        fprintf(stderr, "expand: %s at byte %llu of the stream, after %llu bytes\n",
                morvek_result_text(result), at, written);
        status = 1;
    } else if (status == 0 && result != MORVEK_DONE) {
        fprintf(stderr, "expand: %s\n", morvek_result_text(result));
        status = 1;
    }
    morvek_decoder_free(decoder);
    return status;
}
