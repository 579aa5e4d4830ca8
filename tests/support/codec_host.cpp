// The codec's host for the in-process codec tests, in place of the command driver: the settings of
// a plain filter-mode run, and an output failure that stops the test program with a message.
#include "lzw/codec_host.h"

#include <cstdio>
#include <cstdlib>

CodecSettings codec_settings = {false, false, false};
int16_t run_status = 0;

void output_failure() {
    std::fputs("codec test host: output failure\n", stderr);
    std::abort();
}
