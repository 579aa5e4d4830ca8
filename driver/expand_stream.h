// Expanding one stream whose header has been read, as the run asks: stopping at damage, or with
// --recover going on past it; and the messages for damage and for a stream cut short.
#pragma once

#include "driver/run.h"

enum ExpansionOutcome {
    expansion_sound,
    expansion_damaged,    // the codes showed damage
    expansion_cut_short,  // the data ends where no writer ends a stream
};

// Expands the current input to the current output. Without --recover it stops at damage and
// writes no message (report_stopped_expansion does). With --recover it goes on past each damage,
// reporting every stretch given up under name on standard error; *name_shown says a verbose line
// already begins with "name: ", which the first report ends, and is cleared then.
ExpansionOutcome expand_stream(Run& run, const char* name, bool* name_shown);
