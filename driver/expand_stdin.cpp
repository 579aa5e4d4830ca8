// Filter-mode expansion: tests the header on standard input, then expands it to standard output.
// Unlike a named file, a bad header here ends the whole run.
#include "driver/command_line.h"
#include "driver/run_modes.h"
#include "lzw/code_stream.h"
#include "lzw/decoder.h"
#include "lzw/stream_header.h"
#include "platform/console.h"
#include "platform/stream.h"

#include <cstdlib>

void expand_standard_input() {
    if (!settings.no_header) {
        StreamHeader header;
        int verdict = read_stream_header(&header);
        if (verdict == header_not_compressed) {
            write_error_text("stdin: not in compressed format\n");
            std::exit(1);
        }
        if (verdict == header_too_wide) {
            write_error_format("stdin: compressed with %d bits, can only handle %d bits\n",
                               static_cast<int>(stream_params.maxbits), static_cast<int>(largest_read_bits));
            std::exit(1);
        }
    }
    int decoded = decode_stream();
    if (current_input.error) input_failure("stdin");
    if (decoded == decode_damaged) {
        write_error_text("stdin: damaged compressed data, expansion stopped\n");
        std::exit(1);
    }
}
