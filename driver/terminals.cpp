// Terminal checks at the start of a run, and the decision to show progress.
#include "driver/terminals.h"

#include "platform/console.h"
#include "platform/progress.h"
#include "platform/terminal.h"

#include <cstdlib>

void check_terminals(Run& run, bool filter_mode) {
    const RunSettings& settings = run.settings;
    const bool output_is_stdout = filter_mode || settings.to_stdout;
    // -f (and -F) set no_prompt: the user asked for the bytes, so the terminal gets them.
    if (!settings.expand && output_is_stdout && !settings.no_prompt && handle_is_terminal(1)) {
        write_error_text(
            run.console,
            "stdout: is a terminal, compressed data not written (-f writes it anyway)\n");
        std::exit(1);
    }
    // Nobody types compressed data: -f changes nothing here.
    if (settings.expand && filter_mode && handle_is_terminal(0)) {
        write_error_text(run.console, "stdin: is a terminal, no compressed data to expand\n");
        std::exit(1);
    }
    // A progress line drawn over a terminal that also shows the data, or echoes what is typed,
    // would mangle both.
    if (!settings.silent && handle_is_terminal(2) && !(output_is_stdout && handle_is_terminal(1)) &&
        !(filter_mode && handle_is_terminal(0)))
        run.progress.allowed = true;
}
