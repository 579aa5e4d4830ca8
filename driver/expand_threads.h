// Expansion on several threads (-T, and by default for large inputs): when the current stream
// gains from it, and the expansion itself, with exactly the single decoder's result.
#pragma once

#include "driver/run.h"

struct DecoderContext;

// Whether the stream on the current input is expanded on threads: not --recover, and -T above 1,
// or -T 0 or no -T with the input large enough, and the threads could be started (they are, the
// first time).
bool expands_on_threads(Run& run);
// After expands_on_threads said yes: expands the current input to the current output as
// expand_current_input does, and leaves d as
// the single decoder would have left it. True when the codes turned out damaged.
bool expand_on_threads(Run& run, DecoderContext& d);
