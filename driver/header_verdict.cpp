// The messages for a stream header refused before expansion, shared by filter mode and named files.
#include "driver/header_verdict.h"

#include "driver/codec_loop.h"
#include "platform/console.h"

bool header_accepted(const char* name, HeaderVerdict verdict) {
    switch (verdict) {
        case header_ok:
            return true;
        case header_not_compressed:
        case header_incomplete:  // the input ended inside it: its bytes are missing
            write_error_name(name);
            write_error_text(": not in compressed format\n");
            return false;
        case header_too_wide:
            write_error_name(name);
            write_error_format(": compressed with %d bits, can only handle %d bits\n",
                               input_header_bits(), static_cast<int>(header_width_limit));
            return false;
    }
    return false;
}
