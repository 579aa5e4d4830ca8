// The recovering loop. The input keeps a history behind the read position, so that the search for
// the next segment start can begin before the place damage showed: damage that shifts the code
// boundaries often shows only after the decoder has read garbage past the true next start, even
// through a false reset.
#include "driver/recover_loop.h"

#include "driver/codec_loop.h"
#include "driver/abrupt_end.h"
#include "lzw/decode/decoder.h"
#include "lzw/decode/recover_stream.h"
#include "lzw/decode/segment_scan.h"
#include "lzw/stream/stream_end.h"
#include "platform/stream.h"

namespace {

// More than the lookback, with room for the groups a candidate needs behind it.
constexpr size_t history_bytes = 64 * 1024;
static_assert(recover_lookback_limit + 4096 <= history_bytes, "the history holds the lookback");

uint64_t input_offset(const Run& run) {
    const Stream& in = run.input;
    return in.transferred - static_cast<uint64_t>(in.end - in.next);
}

uint64_t output_offset(const Run& run) {
    const Stream& out = run.output;
    return out.transferred + static_cast<uint64_t>(out.next - out.pending);
}

// The first confirmed segment start at or after from, the input positioned on it; false when the
// data ends first (or cannot be read), the input then at its end.
bool seek_segment_start(Run& run, uint64_t from, int maxbits, uint64_t* found) {
    Stream& in = run.input;
    const uint64_t behind = segment_lookbehind_bytes(maxbits);
    bool ends = false;
    for (;;) {
        const size_t size = static_cast<size_t>(in.end - in.buffer);
        const uint64_t base = in.transferred - size;
        if (from < base + behind) from = base + behind;
        SegmentScan scan = {ends ? scan_exhausted : scan_needs_data,
                            static_cast<size_t>(from - base)};
        if (from - base <= size)
            scan = find_segment_start(in.buffer, size, static_cast<size_t>(from - base), ends,
                                      maxbits);
        if (scan.verdict == scan_found) {
            in.next = in.buffer + scan.offset;
            *found = base + scan.offset;
            return true;
        }
        if (scan.verdict == scan_exhausted || in.error) {
            in.next = in.end;
            return false;
        }
        from = base + scan.offset;
        in.next = in.end;
        if (!refill_input(run)) ends = true;
    }
}

// The stretch read through that is still to be told, as stretch.
void take_read_through(const Recovery& rec, DecoderContext& d, DamageStretch* stretch) {
    const DecoderContext::KeptStretch kept = d.kept;
    d.has_kept = false;
    stretch->input_from = rec.input_base + kept.input_from;
    stretch->input_to = rec.input_base + kept.input_to;
    stretch->resumed = true;
    stretch->output_from = rec.output_base + kept.output_from;
    stretch->output_to = rec.output_base + kept.output_to;
}

}  // namespace

void begin_recovery(Run& run, Recovery& rec) {
    rec = {false, false, codec_needs_input, 0, 0};
    keep_input_history(run.input, history_bytes);
}

RecoverStep recover_expansion(Run& run, Recovery& rec, DamageStretch* stretch) {
    if (rec.finished) return recover_complete;
    DecoderContext& d = input_decoder(run);
    if (!rec.started) {
        rec.started = true;
        if (run.codec_settings.no_header)
            decoder_begin_stream(d, true, run.stream_params.maxbits,
                                 run.stream_params.block_mode != 0);
        decoder_recover(d);
        // Offsets in the decoder count from the stream's first byte, header included.
        rec.input_base = input_offset(run) - d.reader.consumed;
        rec.output_base = output_offset(run);
    }
    if (d.has_kept) {
        take_read_through(rec, d, stretch);
        return recover_read_through;
    }
    // A result met while a stretch read through was still to be told.
    const CodecResult result = rec.held_result != codec_needs_input
                                   ? rec.held_result
                                   : run_decoder(run, d, decode_recovering);
    rec.held_result = codec_needs_input;
    stream_flush(run.output);
    if (run.output.error) output_failure(run);
    if (result == codec_done && d.doubt_open)
        decoder_keep_doubt(d, input_offset(run) - rec.input_base,
                           output_offset(run) - rec.output_base);
    if (d.has_kept) {
        rec.held_result = result;
        take_read_through(rec, d, stretch);
        return recover_read_through;
    }
    if (result == codec_needs_input) return recover_expansion(run, rec, stretch);
    if (result != codec_damaged) {
        rec.finished = true;
        const StreamEnd end = observed_stream_end(d.reader);
        if (result != codec_done || possible_stream_end(end)) return recover_complete;
        stretch->input_to = input_offset(run);
        stretch->input_from = stretch->input_to - static_cast<uint64_t>(end.bytes);
        stretch->resumed = false;
        stretch->output_from = stretch->output_to = output_offset(run);
        return recover_cut_short;
    }

    const DamagePlace place = decoder_damage_place(d);
    stretch->input_from = rec.input_base + place.input_from;
    stretch->output_from = rec.output_base + place.output_from;
    stretch->resumed = false;
    uint64_t found = 0;
    if (place.resumable && seek_segment_start(run, rec.input_base + place.search_from,
                                              d.reader.params.maxbits, &found)) {
        decoder_resume(d);
        rec.input_base = found;
        rec.output_base = output_offset(run);
        stretch->input_to = found;
        stretch->resumed = true;
        stretch->output_to = rec.output_base;
        return recover_damage;
    }
    Stream& in = run.input;
    in.next = in.end;
    while (refill_input(run)) in.next = in.end;
    rec.finished = true;
    stretch->input_to = input_offset(run);
    stretch->output_to = output_offset(run);
    return recover_damage;
}
