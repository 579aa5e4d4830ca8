// The decoder's side of expansion that goes on past damage: strict reading with the marks of where
// segments begin, where a damaged stretch begins and where the next segment may be looked for,
// and the restart at a segment start found. The caller holds the input and scans it for the start
// (lzw/decode/segment_scan); stream offsets here count from the start of the decoder's current
// stream.
#pragma once

#include "lzw/decode/decoder.h"

#include <cstdint>

// How far before the place damage showed a search may look back, at most: the caller keeps this
// much of its input (and a little more for the groups a candidate needs behind it).
constexpr uint64_t recover_lookback_limit = 60 * 1024;

// Makes d, whose stream has just begun, read strictly (a code it cannot take is damage at once)
// and keep the marks recovery needs.
void decoder_recover(DecoderContext& d);

struct DamagePlace {
    uint64_t input_from;   // where the segment that may hold the damage begins
    uint64_t output_from;  // the bytes expanded before it
    bool resumable;        // the stream has segments to resume at
    uint64_t search_from;  // the first offset at which the next segment may begin
};
// Where the damage d just met (codec_damaged) lies. Damage that shows within the check distance
// of a segment start may have made that start itself (a false reset): then the last start known to
// be sound counts. The search begins a whole dictionary fill past that start, since no segment is
// shorter, or as far back from the damage as the lookback allows.
DamagePlace decoder_damage_place(const DecoderContext& d);

// Starts d again, strictly, at a segment start: a stream without header of the same parameters.
// Output not yet taken is dropped; take it first.
void decoder_resume(DecoderContext& d);
