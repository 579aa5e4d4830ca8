// The 13- to 16-bit encoder against the test writer, byte for byte, in process: every width with
// and without block mode and header, inputs from empty to past the shifted-ratio threshold, resets
// (whose padded groups carry the bytes of the groups before), conversion mode's counting; and the
// wide table's rebuild and probing form, which real inputs do not reach.
#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/decoder.h"
#include "lzw/encoder.h"
#include "lzw/stream_header.h"
#include "lzw/wide_table.h"
#include "platform/stream.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Settings {
    int maxbits;
    bool block_mode;
    bool header;
    bool convert_lines;
};

// One stream of a run already under way: the code channel's buffers keep what earlier streams
// left in them, as the test writer's does.
std::string product_stream(const std::string& input, const Settings& s) {
    static std::vector<uint8_t> sink(48 << 20);
    codec_settings = {!s.header, s.convert_lines, false};
    run_status = 0;
    stream_params.maxbits = static_cast<int16_t>(s.maxbits);
    stream_params.block_mode = s.block_mode ? flag_block_mode : 0;
    set_code_ceiling();
    bind_input_memory(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    bind_output_memory(sink.data(), sink.size(), false);
    encode_stream(0);
    return std::string(sink.begin(), sink.begin() + static_cast<std::ptrdiff_t>(current_output.mem_out_len));
}

std::string writer_stream(WideWriter& writer, const std::string& input, const Settings& s) {
    return wide_compress(writer, input, {s.maxbits, s.block_mode, s.header, s.convert_lines});
}

std::string expand_stream(const std::string& stream, const Settings& s) {
    static std::vector<uint8_t> sink(48 << 20);
    codec_settings = {!s.header, false, false};
    stream_params.maxbits = static_cast<int16_t>(s.maxbits);
    stream_params.block_mode = s.block_mode ? flag_block_mode : 0;
    set_code_ceiling();
    drop_read_group();
    bind_input_memory(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    bind_output_memory(sink.data(), sink.size(), false);
    StreamHeader header;
    if (s.header && read_stream_header(&header) != header_ok) return "(header refused)";
    if (decode_stream() != decode_complete) return "(damaged)";
    return std::string(sink.begin(), sink.begin() + static_cast<std::ptrdiff_t>(current_output.mem_out_len));
}

void start_run() {
    reset_code_stream();
    reset_encoder();
}

}  // namespace

TEST(WideEncoder, StreamsEqualTheTestWritersAndExpand) {
    struct Input {
        const char* name;
        std::string data;
    };
    const std::vector<Input> inputs = {
        {"empty", ""},
        {"one byte", "A"},
        {"ABABABA", "ABABABA"},
        {"text", text_like(300000, 1)},
        {"binary", binary_like(400000, 2)},
        // Resets at every width, the dictionary filled again after each.
        {"text and noise", text_random_mix(1500000, 3)},
        {"runs", nul_runs(700000, 4)},
        {"random", random_bytes(200000, 5)},
    };
    start_run();
    WideWriter writer;
    for (const Input& in : inputs)
        for (int bits = 13; bits <= 16; ++bits)
            for (const Settings& s : {Settings{bits, true, true, false}, Settings{bits, false, true, false},
                                      Settings{bits, true, false, false}}) {
                SCOPED_TRACE(std::string(in.name) + ", " + std::to_string(bits) + " bits" +
                             (s.block_mode ? "" : " -C") + (s.header ? "" : " -n"));
                const std::string made = product_stream(in.data, s);
                const int resets_before = writer.resets;
                const std::string want = writer_stream(writer, in.data, s);
                ASSERT_EQ(made.size(), want.size());
                ASSERT_TRUE(made == want) << "first difference at byte "
                                          << std::mismatch(made.begin(), made.end(), want.begin()).first - made.begin();
                // The counts the no-gain rule compares: 3 header bytes whether written or not, and
                // the first byte counted even when there is none.
                const size_t output_tally = made.size() + (s.header ? 0 : 3);
                const size_t input_tally = in.data.empty() ? 1 : in.data.size();
                EXPECT_EQ(run_status, output_tally > input_tally ? 2 : 0);
                if (std::string(in.name) == "text and noise" && s.block_mode) {
                    EXPECT_GT(writer.resets, resets_before) << "the input no longer makes the dictionary reset";
                }
                EXPECT_TRUE(expand_stream(made, s) == in.data);
            }
}

TEST(WideEncoder, LongInputPastTheShiftedRatioThreshold) {
    // Above 0x7FFFFF input bytes the ratio check divides by the output count shifted down.
    const std::string data = text_random_mix(9 << 20, 6);
    start_run();
    WideWriter writer;
    for (const Settings& s : {Settings{16, true, true, false}, Settings{14, true, true, false}}) {
        SCOPED_TRACE(std::to_string(s.maxbits) + " bits");
        const int resets_before = writer.resets;
        const std::string made = product_stream(data, s);
        EXPECT_TRUE(made == writer_stream(writer, data, s));
        EXPECT_GT(writer.resets, resets_before);
    }
}

TEST(WideEncoder, ConversionModeCountsLineFeedsTwice) {
    // Short lines: the doubled count moves the ratio checks, and so the resets.
    std::string data;
    const std::string noise = random_bytes(300000, 9);
    for (size_t k = 0; data.size() < 1200000; ++k) {
        data += (k / 4000) % 2 ? noise.substr((k * 37) % 290000, 40) : "ab\nc d\n";
        data += '\n';
    }
    start_run();
    WideWriter writer;
    for (int bits : {13, 16}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const Settings converting = {bits, true, true, true};
        const std::string made = product_stream(data, converting);
        const std::string want = writer_stream(writer, data, converting);
        EXPECT_TRUE(made == want);
        EXPECT_FALSE(want == writer_stream(writer, data, {bits, true, true, false}))
            << "the doubled count no longer changes the stream: the case shows nothing";
    }
}

namespace {

// The first `count` strings of the list are found with their codes, and the next one (not added
// yet) is not.
void expect_found(const WideTable& t, const std::vector<uint32_t>& prefixes, const std::vector<uint32_t>& bytes,
                  size_t count) {
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(find_wide_string(t, prefixes[i], bytes[i]), static_cast<int>(257 + i)) << "string " << i;
    if (count < prefixes.size()) {
        EXPECT_EQ(find_wide_string(t, prefixes[count], bytes[count]), -1);
    }
}

std::vector<uint32_t> listed(const WideTable& t, size_t count) {
    std::vector<uint32_t> placed(count);
    list_wide_strings(t, placed.data(), 257, static_cast<uint32_t>(257 + count));
    return placed;
}

}  // namespace

TEST(WideTable, StringsThatCannotAllBePlacedForceANewDraw) {
    // Three bytes whose offsets differ, in both halves, only within a small span G of slot
    // values: their strings over the prefixes p0 ^ G all fall into |G| slots of each half, three
    // strings to every two slots, so the first draw cannot hold them.
    static WideTable t;
    clear_wide_table(t);
    const uint32_t c0 = 0;
    uint32_t c1 = 0, c2 = 0;
    std::vector<uint32_t> span;
    for (uint32_t a = 1; a < 256 && span.empty(); ++a)
        for (uint32_t b = a + 1; b < 256 && span.empty(); ++b) {
            const uint32_t v[4] = {t.offset[0][a] ^ t.offset[0][c0], t.offset[0][b] ^ t.offset[0][c0],
                                   t.offset[1][a] ^ t.offset[1][c0], t.offset[1][b] ^ t.offset[1][c0]};
            // Prefixes stay 16-bit codes.
            if ((v[0] | v[1] | v[2] | v[3]) >> 16) continue;
            std::vector<uint32_t> g = {0};
            for (uint32_t x : v) {
                bool in = false;
                for (uint32_t y : g) in = in || y == x;
                if (in) continue;
                const size_t n = g.size();
                for (size_t k = 0; k < n; ++k) g.push_back(g[k] ^ x);
            }
            c1 = a;
            c2 = b;
            span = g;
        }
    ASSERT_FALSE(span.empty());
    std::vector<uint32_t> prefixes, bytes;
    for (uint32_t c : {c0, c1, c2})
        for (uint32_t g : span) {
            prefixes.push_back(0x1234 ^ g);
            bytes.push_back(c);
        }
    static uint32_t placed[wide_dictionary_size];
    for (size_t i = 0; i < prefixes.size(); ++i) {
        add_wide_string(t, prefixes[i], bytes[i], static_cast<uint32_t>(257 + i), placed, 257);
        expect_found(t, prefixes, bytes, i + 1);
    }
    EXPECT_GT(t.seed, 0) << "the strings fitted the first draw: the case shows nothing";
    EXPECT_FALSE(t.probing);
    const std::vector<uint32_t> list = listed(t, prefixes.size());
    for (size_t i = 0; i < prefixes.size(); ++i) EXPECT_EQ(list[i], bytes[i] << 24 | prefixes[i]) << "string " << i;
}

TEST(WideTable, ProbingFormHoldsAFullDictionary) {
    // The last resort when no draw fits: the table's own storage as linear probing.
    static WideTable t;
    clear_wide_table(t);
    std::memset(t.probe, 0, sizeof t.probe);
    t.probing = true;
    std::vector<uint32_t> prefixes, bytes;
    for (uint32_t i = 0; i < wide_dictionary_size - 257; ++i) {
        // Key 0 (prefix 0, byte 0) is an ordinary string at these widths.
        prefixes.push_back((i * 40503u) & 0xFFFF);
        bytes.push_back((i * 7u + i / 256) & 0xFF);
    }
    static uint32_t placed[wide_dictionary_size];
    for (size_t i = 0; i < prefixes.size(); ++i) {
        add_wide_string(t, prefixes[i], bytes[i], static_cast<uint32_t>(257 + i), placed, 257);
        if (i % 4096 == 0) expect_found(t, prefixes, bytes, i + 1);
    }
    expect_found(t, prefixes, bytes, prefixes.size());
    EXPECT_EQ(find_wide_string(t, prefixes[0], bytes[0] ^ 1), -1);
    const std::vector<uint32_t> list = listed(t, prefixes.size());
    for (size_t i = 0; i < prefixes.size(); ++i) ASSERT_EQ(list[i], bytes[i] << 24 | prefixes[i]) << "string " << i;
}
