// Everything the codec takes from the program around it: the few settings it reads, the no-gain
// result it reports, and the end of the run when output cannot be written. The host (the command
// driver, or a test harness) defines all three; the codec includes nothing else of it.
#pragma once

#include <cstdint>

struct CodecSettings {
    bool no_header;        // streams carry no header
    bool convert_lines;    // conversion mode: each line feed read counts as two input bytes
    bool show_statistics;  // the encoder writes "Compression: " and the percentage
};

extern CodecSettings codec_settings;
// The run's exit status; the encoder sets it to 2 when the output came out larger than the input.
extern int16_t run_status;
// Reports that the output cannot be written and ends the process with status 1.
[[noreturn]] void output_failure();
