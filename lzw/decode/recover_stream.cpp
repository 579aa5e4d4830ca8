// Recovery on the decoder's side. A resumed segment is a stream of its own to the decoder: a fresh
// dictionary, 9-bit codes, the first code a byte value, just as after a reset (whose placeholder
// entry no code names). Each resume point lies a whole dictionary fill past the last sound start,
// so the work stays bounded whatever the data.
#include "lzw/decode/recover_stream.h"

#include "lzw/decode/segment_scan.h"

namespace {

bool has_segments(const CodeReader& r) {
    return r.params.block_mode != 0 && r.params.maxbits >= 9 &&
           r.params.maxbits <= largest_read_bits;
}

}  // namespace

void decoder_recover(DecoderContext& d) {
    d.strict = true;
    d.trust_distance = has_segments(d.reader) ? segment_check_bytes(d.reader.params.maxbits) : 0;
}

DamagePlace decoder_damage_place(const DecoderContext& d) {
    DamagePlace place = {};
    const bool segment_sound = d.damage_input - d.segment_input >= d.trust_distance;
    place.input_from = segment_sound ? d.segment_input : d.trusted_input;
    place.output_from = segment_sound ? d.segment_output : d.trusted_output;
    place.resumable = has_segments(d.reader);
    if (!place.resumable) return place;
    const int maxbits = d.reader.params.maxbits;
    place.search_from = place.input_from + segment_fill_bytes(maxbits);
    // A few fills at most, which bounds what one damage can cost to look through.
    uint64_t back = 16 * static_cast<uint64_t>(segment_fill_bytes(maxbits));
    if (back > recover_lookback_limit) back = recover_lookback_limit;
    if (d.damage_input > back && place.search_from < d.damage_input - back)
        place.search_from = d.damage_input - back;
    return place;
}

void decoder_resume(DecoderContext& d) {
    const StreamParams params = d.reader.params;
    decoder_begin_stream(d, true, params.maxbits, params.block_mode != 0);
    decoder_recover(d);
}
