// Compression of the current input: the read-code-write loop, the statistics and the no-gain
// status.
#include "driver/codec_loop.h"

#include "driver/abrupt_end.h"
#include "driver/compress_threads.h"
#include "lzw/encode/encoder.h"
#include "platform/console.h"
#include "platform/stream.h"

namespace {

// Hands what the encoder made to the output at once: the first failed write ends the run.
void hand_over_output(Run& run, EncoderContext& e) {
    const uint8_t* data;
    size_t n = encoder_output(e, &data);
    if (n == 0) return;
    encoder_output_taken(e, n);
    if (!stream_hand_over(run.output, data, n)) output_failure(run);
}

}  // namespace

void show_percentage(Run& run, int64_t num, int64_t den) {
    int64_t q;
    if (num > 214748 || num < -214748) {
        int64_t scale = den / 10000;
        q = num / (scale == 0 ? 1 : scale);
    } else {
        q = (10000 * num) / den;
    }
    if (q < 0) {
        write_error_text(run.console, "-");
        q = -q;
    }
    // Whole and hundredths are printed as the 16-bit integers they always were.
    write_error_format(run.console, "%d.%02d%%", static_cast<int16_t>(q / 100),
                       static_cast<int16_t>(q % 100));
}

namespace {

// The read-code-write loop of one encoder.
void compress_on_one_thread(Run& run, EncoderContext& e, const EncoderSettings& wanted,
                            const InputParts* parts) {
    // The command line keeps the settings within what the encoder takes.
    encoder_begin_stream(e, wanted);
    Stream& in = run.input;
    bool last = false;
    for (;;) {
        const uint8_t* next = in.next;
        CodecResult result = encoder_step(e, &next, in.end, last);
        in.next = const_cast<uint8_t*>(next);
        if (result == codec_done) break;
        if (result == codec_needs_room) hand_over_output(run, e);
        // Read errors end the input like its end; the caller reports them afterwards.
        if (result == codec_needs_input && !refill_input_parts(run, parts)) last = true;
    }
    hand_over_output(run, e);
    stream_flush(run.output);
    if (run.output.error) output_failure(run);
}

}  // namespace

void compress_current_input(Run& run, uint8_t ext_char, const InputParts* parts) {
    EncoderContext& e = *run.encoder;
    const StreamParams& params = run.stream_params;
    const EncoderSettings wanted = {params.maxbits, params.block_mode != 0,
                                    run.codec_settings.no_header, run.codec_settings.convert_lines,
                                    ext_char};
    int64_t input_tally, output_tally;
    if (compresses_on_threads(run)) {
        compress_on_threads(run, wanted, parts, &input_tally, &output_tally);
    } else {
        compress_on_one_thread(run, e, wanted, parts);
        input_tally = e.input_tally;
        output_tally = e.writer.output_tally;
    }
    if (run.codec_settings.show_statistics) {
        write_error_text(run.console, "Compression: ");
        show_percentage(run, input_tally - output_tally, input_tally);
    }
    if (output_tally > input_tally) run.status = 2;
}
