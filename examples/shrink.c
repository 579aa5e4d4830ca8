/* shrink: compresses standard input to standard output with morvek's defaults (12 bits, block
 * mode, a header), giving the stream `morvek < input` gives. Exit status 0 once the whole stream
 * is written, larger than its input or not, as the command's in filter mode; 1 on an error.
 *
 *   cc shrink.c $(pkg-config --cflags --libs morvek) -o shrink */
#include <morvek.h>

#include <stdio.h>

int main(void) {
    static unsigned char in_buffer[1 << 16], out_buffer[1 << 16];
    morvek_encoder* encoder = morvek_encoder_create();
    morvek_encoder_settings settings;
    morvek_input in = {in_buffer, 0, 0, 0};
    morvek_result result;
    int status = 0;

    if (encoder == NULL) {
        fputs("shrink: out of memory\n", stderr);
        return 1;
    }
    morvek_encoder_defaults(&settings);
    morvek_encode_begin(encoder, &settings);
    do {
        morvek_output out = {out_buffer, sizeof out_buffer, 0};
        if (in.pos == in.size && !in.last) {
            in.size = fread(in_buffer, 1, sizeof in_buffer, stdin);
            in.pos = 0;
            if (in.size == 0) {
                if (ferror(stdin)) {
                    perror("shrink: stdin");
                    status = 1;
                    break;
                }
                in.last = 1;
            }
        }
        result = morvek_encode(encoder, &in, &out);
        if (fwrite(out_buffer, 1, out.pos, stdout) != out.pos) {
            perror("shrink: stdout");
            status = 1;
            break;
        }
    } while (result == MORVEK_NEEDS_INPUT || result == MORVEK_NEEDS_ROOM);
    if (status == 0 && result != MORVEK_DONE) {
        fprintf(stderr, "shrink: %s\n", morvek_result_text(result));
        status = 1;
    }
    if (status == 0 && fflush(stdout) != 0) {
        perror("shrink: stdout");
        status = 1;
    }
    morvek_encoder_free(encoder);
    return status;
}
