// Recovering expansion. The decoder runs strict (a code it cannot take is damage at once) and marks
// where each segment began. On damage the search for the next segment start begins just past the
// dictionary fill of the last segment known to be sound, or as far back as the input's history
// reaches: damage that shifts the code boundaries often shows only after the decoder has read
// garbage past the true next start, even through a false reset, so the start found may lie before
// the place the damage showed. Each resume point lies a whole dictionary fill past the one before,
// so the work stays bounded whatever the data.
#include "lzw/recover_stream.h"

#include "lzw/code_stream.h"
#include "lzw/decoder.h"
#include "lzw/segment_scan.h"
#include "lzw/stream_end.h"
#include "platform/stream.h"

namespace {

// Input kept behind the read position for looking back: more than the worst distance to the next
// start at 12 bits.
constexpr size_t history_bytes = 64 * 1024;
bool finished;

uint64_t input_offset() {
    const Stream& in = current_input;
    return in.transferred - static_cast<uint64_t>(in.end - in.next);
}

uint64_t output_offset() {
    const Stream& out = current_output;
    return out.transferred + static_cast<uint64_t>(out.next - out.pending);
}

// How far before the place damage showed a search may begin: within the history, and a few
// dictionary fills at most, which bounds the work a damage can cost.
uint64_t lookback(int maxbits) {
    const uint64_t fills = 16 * static_cast<uint64_t>(segment_fill_bytes(maxbits));
    const uint64_t room = history_bytes - 4096;
    return fills < room ? fills : room;
}

bool has_segments() {
    const int maxbits = stream_params.maxbits;
    return stream_params.block_mode != 0 && maxbits >= 9 && maxbits <= largest_read_bits;
}

// The first confirmed segment start at or after from, the input positioned on it; false when the
// data ends first (or cannot be read), the input then at its end.
bool seek_segment_start(uint64_t from, uint64_t* found) {
    Stream& in = current_input;
    const int maxbits = stream_params.maxbits;
    const uint64_t behind = segment_lookbehind_bytes(maxbits);
    bool ends = false;
    for (;;) {
        const size_t size = static_cast<size_t>(in.end - in.buffer);
        const uint64_t base = in.transferred - size;
        if (from < base + behind) from = base + behind;
        SegmentScan scan = {ends ? scan_exhausted : scan_needs_data, static_cast<size_t>(from - base)};
        if (from - base <= size) scan = find_segment_start(in.buffer, size, static_cast<size_t>(from - base), ends, maxbits);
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
        if (!stream_refill(in)) ends = true;
    }
}

}  // namespace

void begin_recovery() {
    finished = false;
    keep_input_history(history_bytes);
    decode_marks.strict = true;
    decode_marks.trust_distance = has_segments() ? segment_check_bytes(stream_params.maxbits) : 0;
}

RecoverStep recover_expansion(DamageStretch* stretch) {
    if (finished) return recover_complete;
    drop_read_group();
    if (decode_stream() == decode_complete) {
        finished = true;
        const StreamEnd end = observed_stream_end();
        if (possible_stream_end(end)) return recover_complete;
        stretch->input_to = input_offset();
        stretch->input_from = stretch->input_to - static_cast<uint64_t>(end.bytes);
        stretch->resumed = false;
        stretch->output_from = stretch->output_to = output_offset();
        return recover_cut_short;
    }

    const DecodeMarks marks = decode_marks;
    // Damage that shows within the check distance of a segment start may have made that start
    // itself (a false reset): then the last start known to be sound counts.
    const bool segment_sound = marks.stop_input - marks.segment_input >= marks.trust_distance;
    const uint64_t sound_start = segment_sound ? marks.segment_input : marks.trusted_input;
    stretch->input_from = sound_start;
    stretch->output_from = segment_sound ? marks.segment_output : marks.trusted_output;
    stretch->resumed = false;
    if (has_segments()) {
        const int maxbits = stream_params.maxbits;
        uint64_t from = sound_start + segment_fill_bytes(maxbits);
        const uint64_t back = lookback(maxbits);
        if (marks.stop_input > back && from < marks.stop_input - back) from = marks.stop_input - back;
        uint64_t found = 0;
        if (seek_segment_start(from, &found)) {
            stretch->input_to = found;
            stretch->resumed = true;
            stretch->output_to = output_offset();
            return recover_damage;
        }
    } else {
        Stream& in = current_input;
        in.next = in.end;
        while (stream_refill(in)) in.next = in.end;
    }
    finished = true;
    stretch->input_to = input_offset();
    stretch->output_to = output_offset();
    return recover_damage;
}
