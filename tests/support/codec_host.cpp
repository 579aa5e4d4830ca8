// The codec's host for the in-process codec tests, in place of the command driver: the settings of
// a plain filter-mode run, an output failure that stops the test program with a message, and
// inputs that are never chained.
#include "lzw/codec_host.h"
#include "platform/stream.h"

#include <cstdio>
#include <cstdlib>

CodecSettings codec_settings = {false, false, false};
int16_t run_status = 0;

void output_failure() {
    std::fputs("codec test host: output failure\n", stderr);
    std::abort();
}

// The codec tests read one input at a time.
bool next_input_part() {
    return false;
}
