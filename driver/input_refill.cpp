// The refill of the current input for the codec loops.
#include "driver/input_refill.h"

#include "platform/progress.h"
#include "platform/stream.h"

bool refill_input(Run& run) {
    if (run.progress.watching) progress_refilled(run.progress, run.console, run.input, run.output);
    return stream_refill(run.input);
}

bool refill_input_parts(Run& run, const InputParts* parts) {
    // Several operands joined into one stream go on with the next when one ends.
    return refill_input(run) || (parts != nullptr && parts->next(run, parts->parts));
}
