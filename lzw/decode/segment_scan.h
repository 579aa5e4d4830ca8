// Finding where a segment of a block-mode stream begins, from any place in its code data, so that
// expansion can resume after damage. A segment starts at the end of a group that holds the reset
// code (always at the top width: morvek resets only with a full dictionary), and is confirmed by
// reading ahead through the codes its fresh dictionary allows. Works on a byte buffer alone.
#pragma once

#include <cstddef>
#include <cstdint>

// Codes a candidate start must pass before it is taken: every code up to the end of the 11-bit
// ones. A false start that stays on the true grid through widths 9, 10 and 11 would have to lie a
// multiple of 495 bytes past a true one, which the check rules out; reading further adds nothing.
constexpr int segment_check_codes = 1792;
// When the data ends inside the check, this many valid codes are enough.
constexpr int segment_check_codes_at_end = 32;

// The width of the group that holds a reset code: maxbits, but 10 for 9-bit streams, whose width
// still grows once.
int reset_group_width(int maxbits);
// Code data bytes a fresh segment needs at most for the check (segment_check_codes codes).
size_t segment_check_bytes(int maxbits);
// Code data bytes a segment takes, from its start, until its dictionary is full: no reset can come
// earlier, so no next segment starts within this distance of a start.
size_t segment_fill_bytes(int maxbits);
// Bytes before a candidate start that the tests look at: its reset group and, for 9-bit streams,
// the eight groups before it.
size_t segment_lookbehind_bytes(int maxbits);

// Whether the group at data[0, width) holds the reset code at some place with zero bits above it in
// the byte of its top bit, and no reset code at an earlier place.
bool holds_final_reset(const uint8_t* group, int width);

enum SegmentCheck {
    segment_confirmed,
    segment_rejected,
    segment_needs_data,  // the bytes given end inside the check, and more may come
};
// Reads data[0, size) as a fresh segment of a maxbits stream, through segment_check_codes codes:
// the first code a byte value, code k at most 256 + k (the entry it may name being defined) and
// never the reset code before the dictionary is full; a reset code once it is full confirms at
// once. data_ends: nothing follows data[size - 1]; the check then confirms after
// segment_check_codes_at_end valid codes.
SegmentCheck check_segment_ahead(const uint8_t* data, size_t size, bool data_ends, int maxbits);

enum SegmentScanVerdict {
    scan_found,       // offset: the first confirmed segment start at or after from
    scan_needs_data,  // offset: the first place not yet decided; call again with more data from it
    scan_exhausted,   // the data ends with no segment start at or after from
};
struct SegmentScan {
    SegmentScanVerdict verdict;
    size_t offset;
};
// Looks for the first segment start s with from <= s <= size in data[0, size), code data of a
// block-mode maxbits stream. The reset group before s, and for 9-bit streams the groups before
// that, must lie in data: keep segment_lookbehind_bytes before the place a scan goes on from.
SegmentScan find_segment_start(const uint8_t* data, size_t size, size_t from, bool data_ends,
                               int maxbits);
