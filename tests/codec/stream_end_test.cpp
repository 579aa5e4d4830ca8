// Which ends of code data a writer can give: every end morvek and the wide test writer produce, at
// every width, with and without block mode, is accepted (each last-group shape met at least once);
// ends no writer produces are refused, through the decoder as well as on their own.
#include "lzw/stream/code_stream.h"
#include "lzw/stream/codec_result.h"
#include "lzw/decode/decoder.h"
#include "lzw/stream/stream_end.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using memory_codec::Bytes;

Bytes to_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Expands stream, given whole or a byte at a time, and gives the verdict on its end; the expansion
// must be complete.
bool end_accepted(const Bytes& stream, StreamEnd* seen, size_t piece = SIZE_MAX) {
    memory_codec::Expanded e = memory_codec::expand_with(memory_codec::decoder(), stream, piece);
    EXPECT_EQ(e.result, codec_done);
    *seen = observed_stream_end(memory_codec::decoder().reader);
    return possible_stream_end(*seen);
}

TEST(StreamEnd, EveryEndAWriterMakesIsAccepted) {
    // Short inputs give every count of codes in the last group at the first widths (and without
    // block mode the streams around 257 codes); prefixes of a long mixed input end at the top
    // width, in every phase of a segment, and just after resets.
    const std::string mixed = text_random_mix(700 * 1024, 5);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 700; ++n) lengths.push_back(n);
    for (size_t n = 701; n < mixed.size(); n = n * 21 / 20 + 13) lengths.push_back(n);
    const std::string text = text_like(4000, 9);
    for (int maxbits = 9; maxbits <= 16; ++maxbits) {
        for (bool block_mode : {true, false}) {
            SCOPED_TRACE(std::to_string(maxbits) +
                         (block_mode ? " bits, block mode" : " bits, no block mode"));
            // (width, bytes) of the last groups seen.
            std::set<std::pair<int, int>> shapes;
            WideWriter writer;
            for (size_t n : lengths) {
                if (maxbits > 12 && n > 200 * 1024)
                    break;  // the wide writer is slow; its wide phases start early
                const std::string input = n <= 700 ? text.substr(0, n) : mixed.substr(0, n);
                const Bytes stream =
                    maxbits <= 12
                        ? memory_codec::compress(to_bytes(input), maxbits, block_mode)
                        : to_bytes(wide_compress(writer, input, {maxbits, block_mode, true}));
                StreamEnd seen;
                ASSERT_TRUE(end_accepted(stream, &seen))
                    << "input of " << n << " bytes: last group " << seen.bytes << " of "
                    << seen.width;
                shapes.insert({seen.width, seen.bytes});
            }
            // Each count of codes 1 to 7 in a last group at 9 bits, and a whole group.
            for (int codes = 1; codes <= 7; ++codes)
                EXPECT_TRUE(shapes.count({9, (codes * 9 + 7) / 8}))
                    << codes << " codes at 9 bits never ended a stream";
            EXPECT_TRUE(shapes.count({9, 9}));
        }
    }
}

TEST(StreamEnd, EndsNoWriterMakesAreRefused) {
    struct Case {
        const char* name;
        StreamEnd end;
        bool possible;
    };
    const std::vector<Case> cases = {
        {"no code data", {0, 0, 0, false, false}, true},
        {"a whole group", {12, 12, 0xAB, false, false}, true},
        {"a whole group after a width change", {9, 9, 0x5A, true, false}, true},
        {"a whole group ended by a reset code", {12, 12, 0x00, true, true}, false},
        {"one code of 12 bits in 2 bytes", {12, 2, 0x0F, false, false}, true},
        {"bits set above the last code", {12, 2, 0x1F, false, false}, false},
        {"one byte", {12, 1, 0x00, false, false}, false},
        {"4 bytes of 12-bit codes", {12, 4, 0x00, false, false}, false},
        {"7 codes of 16 bits", {16, 14, 0xFF, false, false}, true},
        {"an odd byte count at 16 bits", {16, 13, 0x00, false, false}, false},
        {"a short group with a width change after it", {9, 2, 0x00, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(possible_stream_end(c.end), c.possible);
    }
}

TEST(StreamEnd, TheDecoderShowsCutShortEnds) {
    const Bytes header = {0x1F, 0x9D, 0x8C};
    auto stream = [&](const std::vector<int>& codes, size_t cut, bool block_mode = true) {
        std::string data = pack_codes(codes, 12, block_mode, 0x00);
        data.resize(std::min(data.size(), cut));
        Bytes s = header;
        if (!block_mode) s[2] = 0x0C;
        s.insert(s.end(), data.begin(), data.end());
        return s;
    };
    StreamEnd seen;
    // Given a byte at a time, the last group is gathered in pieces: the same verdicts.
    for (size_t piece : {SIZE_MAX, size_t{1}}) {
        SCOPED_TRACE(piece);
        // Three 9-bit codes take 4 bytes: cut to 3, the third code's low bits stand above the
        // second.
        EXPECT_TRUE(end_accepted(stream({65, 66, 67}, 100), &seen, piece));
        EXPECT_FALSE(end_accepted(stream({65, 66, 67}, 3), &seen, piece));
        // A reset code is never the last code a writer puts out.
        EXPECT_FALSE(end_accepted(stream({65, 66, 256}, 100), &seen, piece));
        EXPECT_TRUE(end_accepted(stream({65, 66, 256, 67}, 100), &seen, piece));
        // Without block mode, the 257th code's group is written whole: 2 of its 9 bytes are a cut.
        std::vector<int> codes(257, 'a');
        EXPECT_TRUE(end_accepted(stream(codes, 1000, false), &seen, piece));
        EXPECT_FALSE(end_accepted(stream(codes, 32 * 9 + 2, false), &seen, piece));
    }
}

}  // namespace
