// Filter-mode expansion: tests the header on standard input, then expands it to standard output.
// Unlike a named file, a bad header here ends the whole run. With -l or -t the stream is only
// counted.
#include "driver/codec_loop.h"
#include "driver/abrupt_end.h"
#include "driver/expand_stream.h"
#include "driver/operand_messages.h"
#include "driver/list_and_test.h"
#include "driver/run_modes.h"
#include "platform/console.h"
#include "platform/progress.h"
#include "platform/stream.h"

#include <cstdlib>

void expand_standard_input(Run& run) {
    const RunSettings& settings = run.settings;
    if (!settings.no_header) {
        StreamHeader header;
        HeaderVerdict verdict = read_input_header(run, &header);
        // A read error is not the end of the data: the header was not seen at all.
        if (run.input.error) input_failure(run, "stdin");
        if (!header_accepted(run, "stdin", verdict, input_header_bits(run))) std::exit(1);
    }
    if (settings.list || settings.test) {
        if (!examine_stream(run, "stdin", "stdout")) std::exit(1);
        return;
    }
    progress_begin(run.progress, "stdin", false, false, run.input, run.output);
    bool name_shown = false;
    ExpansionOutcome outcome = expand_stream(run, "stdin", &name_shown);
    progress_end(run.progress, run.console);
    if (run.input.error) input_failure(run, "stdin");
    if (outcome != expansion_sound) {
        if (!settings.recover)
            report_stopped_expansion(run, "stdin", false, outcome == expansion_cut_short);
        std::exit(1);
    }
}
