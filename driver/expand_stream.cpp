// Expanding one stream, and the reports of damage. With --recover each stretch given up is told
// with the compressed bytes it covers, where exact expansion went on, and the output bytes that
// may be wrong or missing (all offsets from 0; output offsets count this stream's output only);
// so is each stretch read through as plain reading reads it, whose output is kept.
#include "driver/expand_stream.h"

#include "driver/codec_loop.h"
#include "driver/recover_loop.h"
#include "platform/console.h"
#include "platform/stream.h"

namespace {

uint64_t output_written() {
    const Stream& out = current_output;
    return out.transferred + static_cast<uint64_t>(out.next - out.pending);
}

void report_stretch(const char* name, RecoverStep step, const DamageStretch& s,
                    uint64_t output_base) {
    const auto at = [](uint64_t n) { return static_cast<unsigned long long>(n); };
    const uint64_t out_from = s.output_from - output_base;
    const uint64_t out_to = s.output_to - output_base;
    write_error_name(name);
    if (step == recover_cut_short) {
        write_error_format(
            ": compressed data cut short after byte %llu; output is missing from byte %llu\n",
            at(s.input_to - 1), at(out_to));
        return;
    }
    if (step == recover_read_through) {
        write_error_format(
            ": damaged data at bytes %llu-%llu, read through; output bytes "
            "%llu-%llu may be wrong\n",
            at(s.input_from), at(s.input_to - 1), at(out_from),
            at(out_to > out_from ? out_to - 1 : out_from));
        return;
    }
    write_error_format(": damaged data at bytes %llu-%llu, ", at(s.input_from), at(s.input_to - 1));
    if (s.resumed)
        write_error_format("resumed at %llu; ", at(s.input_to));
    else
        write_error_text("not resumed; ");
    if (out_to > out_from)
        write_error_format("output bytes %llu-%llu may be wrong or missing\n", at(out_from),
                           at(out_to - 1));
    else
        write_error_format("output is missing at byte %llu\n", at(out_from));
}

}  // namespace

ExpansionOutcome expand_stream(Run& run, const char* name, bool* name_shown) {
    if (!run.settings.recover) {
        if (expand_current_input(run) == decode_damaged) return expansion_damaged;
        return input_end_possible() ? expansion_sound : expansion_cut_short;
    }
    const uint64_t output_base = output_written();
    Recovery rec;
    begin_recovery(rec);
    ExpansionOutcome outcome = expansion_sound;
    DamageStretch stretch;
    for (;;) {
        const RecoverStep step = recover_expansion(run, rec, &stretch);
        // A read error ends the run at the caller; what was read is no damage.
        if (step == recover_complete || current_input.error) break;
        if (*name_shown) {
            write_error_text("\n");
            *name_shown = false;
        }
        report_stretch(name, step, stretch, output_base);
        if (step == recover_cut_short) {
            outcome = expansion_cut_short;
            break;
        }
        outcome = expansion_damaged;
    }
    return outcome;
}
