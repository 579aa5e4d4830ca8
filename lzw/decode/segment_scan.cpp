// Segment starts in block-mode code data. A true start follows a group whose reset code is its last
// code: the byte holding bit 8 of that code is then exactly one power of two (the code's low byte
// and high bits are zero, and so is everything above it in its last byte), so the scan looks for
// those bytes first and decodes a group only where one sits at a place a reset code could hold.
// What follows a candidate is read as a fresh segment would be: a false start soon names an entry
// its dictionary cannot have yet. The padding after the reset code is up to the writer and is
// never looked at.
#include "lzw/decode/segment_scan.h"

namespace {

constexpr int reset_value = 256;
constexpr int places_per_group = 8;

// The width-bit code at bit offset bit of p; reads only the bytes holding its bits.
uint32_t code_at(const uint8_t* p, int bit, int width) {
    const int first = bit >> 3;
    const int last = (bit + width - 1) >> 3;
    uint32_t value = 0;
    for (int i = last; i >= first; --i) value = value << 8 | p[i];
    return (value >> (bit & 7)) & ((1u << width) - 1);
}

int ceiling_of(int maxbits) {
    return 1 << maxbits;
}

// Adds the bits of a fresh segment's first `codes` codes, group padding included, for maxbits.
size_t segment_bytes(int codes, int maxbits) {
    const int ceiling = ceiling_of(maxbits);
    int width = 9;
    int limit = 511;
    int place = 0;
    size_t bytes = 0;
    for (int k = 0; k < codes; ++k) {
        const int written_at = 257 + k < ceiling ? 257 + k : ceiling;
        ++place;
        if (written_at > limit) {
            bytes += static_cast<size_t>(width);
            place = 0;
            ++width;
            limit = width == maxbits ? ceiling : (1 << width) - 1;
        } else if (place == places_per_group) {
            bytes += static_cast<size_t>(width);
            place = 0;
        }
    }
    return bytes + static_cast<size_t>((place * width + 7) / 8);
}

}  // namespace

int reset_group_width(int maxbits) {
    return maxbits == 9 ? 10 : maxbits;
}

size_t segment_check_bytes(int maxbits) {
    return segment_bytes(segment_check_codes, maxbits);
}

size_t segment_fill_bytes(int maxbits) {
    // The code after which the last entry is made: entries 257 to ceiling - 1, one per code after
    // the first.
    return segment_bytes(ceiling_of(maxbits) - 257, maxbits);
}

size_t segment_lookbehind_bytes(int maxbits) {
    const int width = reset_group_width(maxbits);
    return static_cast<size_t>(maxbits == 9 ? 9 * width : width);
}

bool holds_final_reset(const uint8_t* group, int width) {
    for (int place = 0; place < places_per_group; ++place) {
        const int bit = place * width;
        if (code_at(group, bit, width) != reset_value) continue;
        const int end = bit + width;
        // A reset code ends its group: in the byte of its top bit nothing may follow it.
        return (end & 7) == 0 || (group[end >> 3] >> (end & 7)) == 0;
    }
    return false;
}

SegmentCheck check_segment_ahead(const uint8_t* data, size_t size, bool data_ends, int maxbits) {
    const int ceiling = ceiling_of(maxbits);
    int width = 9;
    int limit = 511;
    size_t group = 0;
    int place = 0;
    for (int k = 0; k < segment_check_codes; ++k) {
        const int bit = place * width;
        if (group + static_cast<size_t>((bit + width - 1) >> 3) >= size) {
            if (!data_ends) return segment_needs_data;
            return k >= segment_check_codes_at_end ? segment_confirmed : segment_rejected;
        }
        const int code = static_cast<int>(code_at(data + group, bit, width));
        // The decoder's next free entry as it reads code k; a code may name it (the string being
        // defined by this very step) but nothing above it.
        const int next_free = 256 + k < ceiling ? 256 + k : ceiling;
        const bool full = next_free == ceiling;
        if (code >= ceiling) return segment_rejected;
        if (k == 0) {
            if (code > 255) return segment_rejected;
        } else if (code == reset_value) {
            // A reset comes only once the dictionary is full; then it is the next true start.
            return full ? segment_confirmed : segment_rejected;
        } else if (!full && code > next_free) {
            return segment_rejected;
        }
        const int written_at = 257 + k < ceiling ? 257 + k : ceiling;
        ++place;
        if (written_at > limit) {
            group += static_cast<size_t>(width);
            place = 0;
            ++width;
            limit = width == maxbits ? ceiling : (1 << width) - 1;
        } else if (place == places_per_group) {
            group += static_cast<size_t>(width);
            place = 0;
        }
    }
    return segment_confirmed;
}

SegmentScan find_segment_start(const uint8_t* data, size_t size, size_t from, bool data_ends,
                               int maxbits) {
    const int width = reset_group_width(maxbits);
    // Where, in a reset group, the byte holding bit 8 of a reset code at each place lies, and the
    // value it must have.
    int marker_at[places_per_group];
    uint8_t marker[places_per_group];
    for (int place = 0; place < places_per_group; ++place) {
        marker_at[place] = (place * width + 8) >> 3;
        marker[place] = static_cast<uint8_t>(1u << ((place * width + 8) & 7));
    }
    const size_t w = static_cast<size_t>(width);
    for (size_t s = from < w ? w : from; s <= size; ++s) {
        const uint8_t* group = data + (s - w);
        bool marked = false;
        for (int place = 0; place < places_per_group && !marked; ++place)
            marked = group[marker_at[place]] == marker[place];
        if (!marked || !holds_final_reset(group, width)) continue;
        if (maxbits == 9) {
            // At 9 bits the check ahead cannot tell a start from one a group later, which reads
            // real codes too: the groups before a true reset group hold no reset code.
            bool earlier_reset = false;
            for (size_t back = 1; back <= 8 && back * w <= s - w && !earlier_reset; ++back) {
                const uint8_t* before = group - back * w;
                for (int place = 0; place < places_per_group && !earlier_reset; ++place)
                    earlier_reset = code_at(before, place * width, width) == reset_value;
            }
            if (earlier_reset) continue;
        }
        SegmentCheck check = check_segment_ahead(data + s, size - s, data_ends, maxbits);
        if (check == segment_confirmed) return {scan_found, s};
        if (check == segment_needs_data) return {scan_needs_data, s};
    }
    if (data_ends) return {scan_exhausted, size};
    return {scan_needs_data, size + 1};
}
