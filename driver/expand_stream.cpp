// Expanding one stream, and the reports of damage. With --recover each stretch given up is told
// with the compressed bytes it covers, where exact expansion went on, and the output bytes that
// may be wrong or missing (all offsets from 0; output offsets count this stream's output only);
// so is each stretch read through as plain reading reads it, whose output is kept.
#include "driver/expand_stream.h"

#include "driver/codec_loop.h"
#include "driver/operand_messages.h"
#include "driver/recover_loop.h"
#include "platform/stream.h"

namespace {

uint64_t output_written(const Run& run) {
    const Stream& out = run.output;
    return out.transferred + static_cast<uint64_t>(out.next - out.pending);
}

}  // namespace

ExpansionOutcome expand_stream(Run& run, const char* name, bool* name_shown) {
    if (!run.settings.recover) {
        if (expand_current_input(run) == decode_damaged) return expansion_damaged;
        return input_end_possible(run) ? expansion_sound : expansion_cut_short;
    }
    const uint64_t output_base = output_written(run);
    Recovery rec;
    begin_recovery(run, rec);
    ExpansionOutcome outcome = expansion_sound;
    DamageStretch stretch;
    for (;;) {
        const RecoverStep step = recover_expansion(run, rec, &stretch);
        // A read error ends the run at the caller; what was read is no damage.
        if (step == recover_complete || run.input.error) break;
        if (*name_shown) {
            break_report_line(run);
            *name_shown = false;
        }
        report_recovery_stretch(run, name, step, stretch, output_base);
        if (step == recover_cut_short) {
            outcome = expansion_cut_short;
            break;
        }
        outcome = expansion_damaged;
    }
    return outcome;
}
