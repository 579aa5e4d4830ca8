// Filter-mode expansion: tests the header on standard input, then expands it to standard output.
// Unlike a named file, a bad header here ends the whole run.
#include "driver/command_line.h"
#include "driver/run_modes.h"
#include "lzw/code_stream.h"
#include "lzw/decoder.h"
#include "platform/console.h"
#include "platform/stream.h"

#include <cstdlib>

void expand_standard_input() {
    if (!settings.no_header) {
        if (stream_get_byte(current_input) != magic_first || stream_get_byte(current_input) != magic_second) {
            write_error_text("stdin: not in compressed format\n");
            std::exit(1);
        }
        // A missing flags byte reads as all bits set, as end of input always did.
        int flags = stream_get_byte(current_input) & 0xFF;
        stream_params.block_mode = static_cast<uint8_t>(flags & flag_block_mode);
        if (flags & flag_saved_char) stream_get_byte(current_input);
        stream_params.maxbits = static_cast<int16_t>(flags & flag_bits_mask);
        set_code_ceiling();
        if (stream_params.maxbits > largest_bits) {
            write_error_format("stdin: compressed with %d bits, can only handle %d bits\n",
                               static_cast<int>(stream_params.maxbits), static_cast<int>(largest_bits));
            std::exit(1);
        }
    }
    if (decode_stream() == decode_damaged) {
        write_error_text("stdin: damaged compressed data, expansion stopped\n");
        std::exit(1);
    }
}
