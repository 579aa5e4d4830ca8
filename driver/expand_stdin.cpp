// Filter-mode expansion: tests the header on standard input, then expands it to standard output.
// Unlike a named file, a bad header here ends the whole run.
#include "driver/codec_loop.h"
#include "driver/command_line.h"
#include "driver/header_verdict.h"
#include "driver/run_modes.h"
#include "platform/console.h"
#include "platform/progress.h"
#include "platform/stream.h"

#include <cstdlib>

void expand_standard_input() {
    if (!settings.no_header) {
        StreamHeader header;
        if (!header_accepted("stdin", read_input_header(&header))) std::exit(1);
    }
    progress_begin("stdin", false, false);
    DecodeResult decoded = expand_current_input();
    progress_end();
    if (current_input.error) input_failure("stdin");
    if (decoded == decode_damaged) {
        write_error_text("stdin: damaged compressed data, expansion stopped\n");
        std::exit(1);
    }
}
