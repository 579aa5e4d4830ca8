// The segment-start scan: from any place of a block-mode stream it finds exactly the next true
// segment start (found independently by reading the stream from its start), at every width, in
// text, binary and incompressible data, whole or fed in pieces, and at 9 bits past the starts a
// check ahead cannot refute; it finds none in streams without resets; and the check ahead rejects
// what a fresh segment cannot hold.
#include "lzw/decode/segment_scan.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The code data of a block-mode stream at maxbits: morvek's own up to 12 bits, the wide test
// writer's above.
Bytes code_data(const std::string& input, int maxbits, bool block_mode = true) {
    Bytes stream;
    if (maxbits <= 12) {
        stream = memory_codec::compress(Bytes(input.begin(), input.end()), maxbits, block_mode);
    } else {
        WideWriter writer;
        std::string s = wide_compress(writer, input, {maxbits, block_mode, true});
        stream.assign(s.begin(), s.end());
    }
    return Bytes(stream.begin() + 3, stream.end());
}

// Where each segment begins, read from the start of the code data: codes in groups of eight, the
// width set by how many codes came since the last reset, a reset code ending its group.
std::vector<size_t> true_starts(const Bytes& data, int maxbits) {
    std::vector<size_t> starts = {0};
    const int ceiling = 1 << maxbits;
    size_t group = 0;
    int width = 9, limit = 511, place = 0, k = 0;
    for (;;) {
        const int bit = place * width;
        if (group + static_cast<size_t>((bit + width + 7) / 8) > data.size()) break;
        int code = 0;
        for (int b = 0; b < width; ++b)
            code |= ((data[group + static_cast<size_t>((bit + b) / 8)] >> ((bit + b) % 8)) & 1)
                    << b;
        ++place;
        if (code == 256) {
            group += static_cast<size_t>(width);
            starts.push_back(group);
            width = 9, limit = 511, place = 0, k = 0;
            continue;
        }
        const int written_at = std::min(257 + k, ceiling);
        ++k;
        if (written_at > limit) {
            group += static_cast<size_t>(width);
            place = 0;
            ++width;
            limit = width == maxbits ? ceiling : (1 << width) - 1;
        } else if (place == 8) {
            group += static_cast<size_t>(width);
            place = 0;
        }
    }
    return starts;
}

// The scan over the whole data from `from`: the offset found, or data.size() + 1 for none.
size_t scan_whole(const Bytes& data, size_t from, int maxbits) {
    SegmentScan scan = find_segment_start(data.data(), data.size(), from, true, maxbits);
    EXPECT_NE(scan.verdict, scan_needs_data);
    return scan.verdict == scan_found ? scan.offset : data.size() + 1;
}

// The same, the data handed over in pieces of `piece` bytes with only the bytes the scan asks to
// keep carried over, as a reader with a bounded window does.
size_t scan_in_pieces(const Bytes& data, size_t from, int maxbits, size_t piece) {
    size_t window_start =
        from > segment_lookbehind_bytes(maxbits) ? from - segment_lookbehind_bytes(maxbits) : 0;
    size_t window_end = std::min(data.size(), from + piece);
    for (;;) {
        const bool ends = window_end == data.size();
        SegmentScan scan = find_segment_start(data.data() + window_start, window_end - window_start,
                                              from - window_start, ends, maxbits);
        if (scan.verdict == scan_found) return window_start + scan.offset;
        if (scan.verdict == scan_exhausted) return data.size() + 1;
        EXPECT_FALSE(ends);
        if (ends) return 0;
        from = window_start + scan.offset;
        const size_t keep = segment_lookbehind_bytes(maxbits);
        window_start = from > keep ? from - keep : 0;
        window_end = std::min(data.size(), window_end + piece);
    }
}

struct Kind {
    const char* name;
    std::string (*make)(size_t, uint32_t);
};
const Kind kinds[] = {{"text", text_like}, {"binary", binary_like}, {"mixed", text_random_mix}};

TEST(SegmentScan, FindsExactlyTheNextTrueStartFromAnyPlace) {
    for (int maxbits = 9; maxbits <= 16; ++maxbits) {
        for (const Kind& kind : kinds) {
            // Long enough for several resets even at 16 bits.
            const size_t length = maxbits <= 12 ? 600 * 1024 : 3 * 1024 * 1024;
            const Bytes data = code_data(kind.make(length, 7), maxbits);
            const std::vector<size_t> starts = true_starts(data, maxbits);
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(maxbits) + " bits");
            ASSERT_GE(starts.size(), 3u)
                << "the stream must reset a few times for the test to say anything";
            // From just past each start, and from places spread over each segment.
            for (size_t i = 0; i < starts.size(); ++i) {
                const size_t next = i + 1 < starts.size() ? starts[i + 1] : data.size() + 1;
                const size_t end = std::min(next, data.size());
                const size_t step = std::max<size_t>(1, (end - starts[i]) / 23);
                for (size_t from = starts[i] + 1; from <= end; from += step)
                    ASSERT_EQ(scan_whole(data, from, maxbits), next) << "from " << from;
                if (i + 1 < starts.size()) { ASSERT_EQ(scan_whole(data, next, maxbits), next); }
            }
            // In pieces: the first start after the first byte comes out the same.
            for (size_t piece : {size_t{4096}, size_t{100000}})
                ASSERT_EQ(scan_in_pieces(data, 1, maxbits, piece), starts[1])
                    << "pieces of " << piece;
        }
    }
}

TEST(SegmentScan, AtNineBitsTakesNoStartOneGroupPastATrueOne) {
    // At 9 bits the width still grows once, to 10, and a candidate one 10-bit group past a true
    // start can read as real codes for as long as any check ahead runs: only the reset group
    // before it gives it away. These two inputs hold such candidates (found by scanning many).
    for (uint32_t seed : {2u, 5u}) {
        SCOPED_TRACE("text seed " + std::to_string(seed));
        const Bytes data = code_data(text_like(400 * 1024, seed), 9);
        const std::vector<size_t> starts = true_starts(data, 9);
        ASSERT_GE(starts.size(), 10u);
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            for (size_t from = starts[i] + 1; from <= starts[i] + 16; ++from)
                ASSERT_EQ(scan_whole(data, from, 9), starts[i + 1]) << "from " << from;
    }
}

TEST(SegmentScan, FindsNoStartInStreamsWithoutResets) {
    for (int maxbits : {9, 10, 12, 16}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(maxbits) + " bits");
            const Bytes data = code_data(kind.make(400 * 1024, 3), maxbits, false);
            SegmentScan scan = find_segment_start(data.data(), data.size(), 1, true, maxbits);
            EXPECT_EQ(scan.verdict, scan_exhausted) << "false start at " << scan.offset;
        }
    }
}

TEST(SegmentScan, CheckAheadRejectsWhatAFreshSegmentCannotHold) {
    // Literals spread over all byte values, as many as the case asks for, then the case's codes.
    auto segment = [](int literals, std::vector<int> tail, int maxbits) {
        std::vector<int> codes;
        for (int k = 0; k < literals; ++k) codes.push_back((k * 7) & 0xFF);
        codes.insert(codes.end(), tail.begin(), tail.end());
        const std::string s = pack_codes(codes, maxbits, true);
        return Bytes(s.begin(), s.end());
    };
    struct Case {
        const char* name;
        int literals;
        std::vector<int> tail;
        bool data_ends;
        SegmentCheck expected;
    };
    const std::vector<Case> cases = {
        {"a first code above the byte values", 0, {300}, true, segment_rejected},
        {"the entry being defined is named", 40, {296}, true, segment_confirmed},
        {"an entry above it is named", 40, {297}, true, segment_rejected},
        {"a reset code before the dictionary is full", 40, {256}, true, segment_rejected},
        {"31 valid codes, then the data ends", 31, {}, true, segment_rejected},
        {"32 valid codes, then the data ends", 32, {}, true, segment_confirmed},
        {"the data stops inside the check, more to come", 300, {}, false, segment_needs_data},
        {"the whole check", segment_check_codes, {}, false, segment_confirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = segment(c.literals, c.tail, 12);
        EXPECT_EQ(check_segment_ahead(data.data(), data.size(), c.data_ends, 12), c.expected);
    }
    // A 9-bit stream's full dictionary: 10-bit codes at 512 or above cannot occur.
    const Bytes full = segment(255, {511, 700}, 9);
    EXPECT_EQ(check_segment_ahead(full.data(), full.size(), true, 9), segment_rejected);
}

}  // namespace
