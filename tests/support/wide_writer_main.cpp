// wide_writer [-b BITS] [-C] [-n] [-a]: compresses standard input to standard output at any width
// from 9 to 16 with the test writer (-a: line feeds count twice, as in conversion mode). For the
// tests and the benchmark only; never installed.
#include "tests/support/wide_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    WideOptions options;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "-b") == 0 && k + 1 < argc) {
            options.maxbits = std::atoi(argv[++k]);
        } else if (std::strcmp(argv[k], "-C") == 0) {
            options.block_mode = false;
        } else if (std::strcmp(argv[k], "-n") == 0) {
            options.header = false;
        } else if (std::strcmp(argv[k], "-a") == 0) {
            options.convert_lines = true;
        } else {
            std::fprintf(stderr, "usage: wide_writer [-b 9..16] [-C] [-n] [-a] < input > stream\n");
            return 2;
        }
    }
    if (options.maxbits < 9 || options.maxbits > 16) {
        std::fprintf(stderr, "wide_writer: -b takes 9 to 16\n");
        return 2;
    }
    WideWriter writer;
    std::string out;
    WideEncoder* encoder = wide_begin(writer, options, &out);
    static uint8_t piece[1 << 20];
    size_t got;
    bool ok = true;
    while ((got = std::fread(piece, 1, sizeof piece, stdin)) > 0) {
        wide_feed(encoder, piece, got);
        ok = ok && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
        out.clear();
    }
    wide_end(encoder);
    ok = ok && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
