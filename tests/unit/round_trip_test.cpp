// Compression and expansion in one process, many streams in a row as in a run over many files: the
// code channel's buffers keep what earlier streams left in them, and every stream must still come
// back whole.
#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/decoder.h"
#include "lzw/encoder.h"
#include "lzw/stream_header.h"
#include "platform/stream.h"
#include "tests/support/sample_data.h"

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

void use_setting(const Setting& s) {
    codec_settings = {s.no_header, false, false};
    stream_params.maxbits = s.maxbits;
    stream_params.block_mode = s.block_mode ? flag_block_mode : 0;
    set_code_ceiling();
}

std::string compress(const std::string& data, const Setting& s) {
    use_setting(s);
    static std::vector<uint8_t> out;
    out.assign(2 * data.size() + 1024, 0);
    bind_input_memory(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    bind_output_memory(out.data(), out.size(), false);
    encode_stream(0);
    run_status = 0;
    return std::string(out.begin(), out.begin() + static_cast<long>(current_output.mem_out_len));
}

// Expands with the header test first, as filter mode does. The result holds what came out, cut
// one byte past the length expected.
int expand(const std::string& packed, const Setting& s, size_t expected, std::string* result) {
    use_setting(s);
    static std::vector<uint8_t> out;
    out.assign(expected + 1, 0);
    bind_input_memory(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
    bind_output_memory(out.data(), out.size(), true);
    if (!s.no_header) {
        StreamHeader header;
        if (read_stream_header(&header) != header_ok) return -1;
    }
    int verdict = decode_stream();
    size_t kept = current_output.mem_out_len < out.size() ? current_output.mem_out_len : out.size();
    result->assign(out.begin(), out.begin() + static_cast<long>(kept));
    return verdict;
}

// Walks the codes of a block-mode stream as the reader numbers them and counts the reset codes.
int count_resets(const std::string& packed, const Setting& s) {
    use_setting(s);
    bind_input_memory(reinterpret_cast<const uint8_t*>(packed.data()) + 3, packed.size() - 3);
    code_state = {first_width, first_width_limit, 257, 0};
    drop_read_group();
    int resets = 0;
    if (read_code() < 0) return 0;
    for (int16_t code = read_code(); code >= 0; code = read_code()) {
        if (code == reset_code) {
            ++resets;
            code_state.reset_pending = 1;
            code_state.next_code = 256;
            if (read_code() < 0) break;
        }
        if (code_state.next_code < static_cast<int>(stream_params.code_ceiling)) ++code_state.next_code;
    }
    return resets;
}

}  // namespace

TEST(RoundTrip, EveryLengthUpToTwoThousandCodes) {
    // Adding a byte adds at most one code, so the sweep ends streams on every code count, among
    // them each width change and, without block mode, the 257th code whose group is written whole.
    const std::string data = random_bytes(2100, 21);
    for (const Setting& s : all_settings()) {
        SCOPED_TRACE(testing::Message() << "bits " << s.maxbits << " block " << s.block_mode << " no header "
                                        << s.no_header);
        for (size_t length = 0; length <= data.size(); ++length) {
            const std::string input = data.substr(0, length);
            std::string back;
            ASSERT_EQ(expand(compress(input, s), s, input.size(), &back), decode_complete) << "length " << length;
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
        ASSERT_EQ(expand(packed, s, data.size(), &back), decode_complete);
        EXPECT_TRUE(back == data);
    }
}
