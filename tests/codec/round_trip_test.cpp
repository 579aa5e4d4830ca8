// Compression and expansion in one process, many streams in a row as in a run over many files: the
// code channel's buffers keep what earlier streams left in them, and every stream must still come
// back whole.
#include "lzw/stream/code_stream.h"
#include "lzw/decode/decoder.h"
#include "lzw/encode/encoder.h"
#include "lzw/stream/stream_header.h"
#include "tests/support/sample_data.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Setting {
    int16_t maxbits;
    bool block_mode;
    bool no_header;
};

std::vector<Setting> all_settings() {
    std::vector<Setting> all;
    for (int16_t bits = 9; bits <= 12; ++bits) {
        all.push_back({bits, true, false});
        all.push_back({bits, false, false});
        all.push_back({bits, true, true});
    }
    return all;
}

memory_codec::Bytes bytes_of(const std::string& s) {
    return memory_codec::Bytes(s.begin(), s.end());
}

// One encoder for the whole test, as for a run.
std::string compress(const std::string& data, const Setting& s) {
    memory_codec::Bytes out = memory_codec::compress_with(
        memory_codec::encoder(), bytes_of(data), {s.maxbits, s.block_mode, s.no_header, false, 0});
    return std::string(out.begin(), out.end());
}

// Expands with the header test first, as filter mode does. The result holds what came out, cut
// one byte past the length expected.
int expand(const std::string& packed, const Setting& s, size_t expected, std::string* result) {
    memory_codec::Expanded e =
        memory_codec::expand_with(memory_codec::decoder(), bytes_of(packed), SIZE_MAX, SIZE_MAX,
                                  s.no_header, s.maxbits, s.block_mode);
    size_t kept = e.bytes.size() < expected + 1 ? e.bytes.size() : expected + 1;
    result->assign(e.bytes.begin(), e.bytes.begin() + static_cast<long>(kept));
    return e.result;
}

// Walks the codes of a block-mode stream as the reader numbers them and counts the reset codes.
int count_resets(const std::string& packed, const Setting& s) {
    CodeReader r = {};
    r.params = {s.maxbits, flag_block_mode, 1 << s.maxbits};
    r.state = {first_width, first_width_limit, 257, 0};
    r.next = reinterpret_cast<const uint8_t*>(packed.data()) + 3;
    r.base = r.next;
    r.end = reinterpret_cast<const uint8_t*>(packed.data()) + packed.size();
    r.last = true;
    int resets = 0;
    if (read_code(r) < 0) return 0;
    for (int32_t code = read_code(r); code >= 0; code = read_code(r)) {
        if (code == reset_code) {
            ++resets;
            r.state.reset_pending = 1;
            r.state.next_code = 256;
            if (read_code(r) < 0) break;
        }
        if (r.state.next_code < r.params.code_ceiling) ++r.state.next_code;
    }
    return resets;
}

}  // namespace

TEST(RoundTrip, EveryLengthUpToTwoThousandCodes) {
    // Adding a byte adds at most one code, so the sweep ends streams on every code count, among
    // them each width change and, without block mode, the 257th code whose group is written whole.
    const std::string data = random_bytes(2100, 21);
    for (const Setting& s : all_settings()) {
        SCOPED_TRACE(testing::Message() << "bits " << s.maxbits << " block " << s.block_mode
                                        << " no header " << s.no_header);
        for (size_t length = 0; length <= data.size(); ++length) {
            const std::string input = data.substr(0, length);
            std::string back;
            ASSERT_EQ(expand(compress(input, s), s, input.size(), &back), codec_done)
                << "length " << length;
            ASSERT_TRUE(back == input) << "length " << length;
        }
    }
}

TEST(RoundTrip, MixedInputResetsTheDictionary) {
    const std::string data = text_random_mix(2 << 20, 5);
    for (int16_t bits = 9; bits <= 12; ++bits) {
        SCOPED_TRACE(bits);
        const Setting s = {bits, true, false};
        const std::string packed = compress(data, s);
        EXPECT_GT(count_resets(packed, s), 2);
        std::string back;
        ASSERT_EQ(expand(packed, s, data.size(), &back), codec_done);
        EXPECT_TRUE(back == data);
    }
}
