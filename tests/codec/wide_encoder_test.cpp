// The 13- to 16-bit encoder against the test writer, byte for byte, through the encoder's context:
// every width with and without block mode and header, inputs from empty to past the shifted-ratio
// threshold, resets (whose padded groups carry the bytes of the groups before), conversion mode's
// counting, input and output in pieces from one byte up; and the wide table's rebuild and probing
// form, which real inputs do not reach.
#include "lzw/encode/encoder.h"
#include "lzw/encode/wide_table.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using memory_codec::Bytes;

struct Settings {
    int maxbits;
    bool block_mode;
    bool header;
    bool convert_lines;
};

// Input pieces and output room per call: whole, one byte, and odd sizes that cut codes, groups,
// slices and the header anywhere.
struct Pieces {
    size_t in;
    size_t out;
};
constexpr Pieces whole = {SIZE_MAX, SIZE_MAX};

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// One stream of a run already under way: the context's group buffer keeps what earlier streams
// left in it, as the test writer's does.
std::string product_stream(const std::string& input, const Settings& s, Pieces pieces = whole) {
    const EncoderSettings settings = {static_cast<int16_t>(s.maxbits), s.block_mode, !s.header,
                                      s.convert_lines, 0};
    const Bytes made = memory_codec::compress_with(memory_codec::encoder(), bytes_of(input),
                                                   settings, pieces.in, pieces.out);
    return std::string(made.begin(), made.end());
}

// The no-gain rule's verdict on the stream just made: the counts the context gives back.
bool no_gain() {
    const EncoderContext& e = memory_codec::encoder();
    return e.writer.output_tally > e.input_tally;
}

std::string writer_stream(WideWriter& writer, const std::string& input, const Settings& s) {
    return wide_compress(writer, input, {s.maxbits, s.block_mode, s.header, s.convert_lines});
}

std::string expand_stream(const std::string& stream, const Settings& s) {
    const memory_codec::Expanded got =
        memory_codec::expand_with(memory_codec::decoder(), bytes_of(stream), SIZE_MAX, SIZE_MAX,
                                  !s.header, s.maxbits, s.block_mode);
    if (got.result != codec_done) return "(refused or damaged)";
    return std::string(got.bytes.begin(), got.bytes.end());
}

void start_run() {
    encoder_start_run(memory_codec::encoder());
    decoder_start_run(memory_codec::decoder());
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
            for (const Settings& s :
                 {Settings{bits, true, true, false}, Settings{bits, false, true, false},
                  Settings{bits, true, false, false}}) {
                SCOPED_TRACE(std::string(in.name) + ", " + std::to_string(bits) + " bits" +
                             (s.block_mode ? "" : " -C") + (s.header ? "" : " -n"));
                const std::string made = product_stream(in.data, s);
                const int resets_before = writer.resets;
                const std::string want = writer_stream(writer, in.data, s);
                ASSERT_EQ(made.size(), want.size());
                ASSERT_TRUE(made == want)
                    << "first difference at byte "
                    << std::mismatch(made.begin(), made.end(), want.begin()).first - made.begin();
                // The counts the no-gain rule compares: 3 header bytes whether written or not, and
                // the first byte counted even when there is none.
                const size_t output_tally = made.size() + (s.header ? 0 : 3);
                const size_t input_tally = in.data.empty() ? 1 : in.data.size();
                EXPECT_EQ(no_gain(), output_tally > input_tally);
                if (std::string(in.name) == "text and noise" && s.block_mode) {
                    EXPECT_GT(writer.resets, resets_before)
                        << "the input no longer makes the dictionary reset";
                }
                EXPECT_TRUE(expand_stream(made, s) == in.data);
            }
}

TEST(WideEncoder, InputAndOutputInPiecesGiveTheSameStreams) {
    // The calls resume anywhere: inside a code, a group, a stretch of the filling phase, a frozen
    // round, and on either side of a reset.
    const Pieces pieces[] = {{1, 1},    {1, SIZE_MAX}, {SIZE_MAX, 1}, {7, 13},
                             {2047, 5}, {24577, 333},  {65537, 65537}};
    const std::string mixed = text_random_mix(400000, 11);
    const std::string runs = nul_runs(150000, 12);
    start_run();
    WideWriter writer;
    for (const std::string* data : {&mixed, &runs})
        for (int bits = 13; bits <= 16; ++bits)
            for (const Pieces& p : pieces) {
                const Settings s = {bits, true, p.in != 7, false};
                SCOPED_TRACE(std::to_string(bits) + " bits, pieces " + std::to_string(p.in) + "/" +
                             std::to_string(p.out) + (data == &runs ? ", runs" : ", mixed"));
                const std::string made = product_stream(*data, s, p);
                const std::string want = writer_stream(writer, *data, s);
                ASSERT_EQ(made.size(), want.size());
                ASSERT_TRUE(made == want)
                    << "first difference at byte "
                    << std::mismatch(made.begin(), made.end(), want.begin()).first - made.begin();
            }
    EXPECT_GT(writer.resets, 0) << "no reset met: the pieces never cut one";
}

TEST(WideEncoder, FullDictionaryWithoutItsFrozenCopy) {
    // Without block mode a full dictionary is copied once for the frozen chains; when no draw of
    // offsets holds the copy, the three ways stay their table. No input is known to reach that,
    // so the test leaves the context as that case does: the copy dropped as soon as it is made,
    // in the middle of the stream's frozen part, cut into pieces.
    const std::string data = text_like(900000, 31) + binary_like(300000, 32);
    start_run();
    WideWriter writer;
    for (const int bits : {13, 16}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const Settings s = {bits, false, true, false};
        EncoderContext& e = memory_codec::encoder();
        const EncoderSettings settings = {static_cast<int16_t>(bits), false, false, false, 0};
        ASSERT_EQ(encoder_begin_stream(e, settings), codec_done);
        std::string made;
        bool dropped = false;
        const auto* next = reinterpret_cast<const uint8_t*>(data.data());
        const auto* const end = next + data.size();
        for (CodecResult result = codec_needs_input; result != codec_done;) {
            const uint8_t* piece_end = next + std::min<size_t>(30011, end - next);
            result = encoder_step(e, &next, piece_end, piece_end == end);
            if (e.wide.table.frozen != nullptr) {
                e.wide.table.frozen = nullptr;
                dropped = true;
            }
            const uint8_t* out;
            for (size_t n; (n = encoder_output(e, &out)) != 0; encoder_output_taken(e, n))
                made.append(reinterpret_cast<const char*>(out), n);
        }
        EXPECT_TRUE(dropped) << "the dictionary never became full: the case shows nothing";
        const std::string want = writer_stream(writer, data, s);
        ASSERT_EQ(made.size(), want.size());
        EXPECT_TRUE(made == want) << "first difference at byte "
                                  << std::mismatch(made.begin(), made.end(), want.begin()).first -
                                         made.begin();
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

TEST(WideEncoder, RunsOfOneByteEqualTheTestWriters) {
    // Runs stop a byte either side of 8, 16 and 64 bytes, a round (2048) and a slice (24 KiB at
    // these widths), begin and end inside codes, and are cut by pieces of 1 and 7 bytes; at 13
    // bits the dictionary fills among them, and again after each reset. The last case follows
    // a 12-bit stream of the same context whose run strings of 'a' had other codes.
    std::string runs;
    uint32_t seed = 25;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    const size_t lengths[] = {8, 16, 64, 2048, 24576, 30000};
    // Mostly one byte other than 0, so that the first run after a reset is often of the byte
    // the run path knew before it.
    const char run_bytes[] = {'\0', 'a', '\xFF', 'a', 'a'};
    // Noise now and then makes block mode reset, and the dictionary fills again among runs.
    for (int part = 0; part < 6; ++part) {
        for (size_t end = runs.size() + 200000; runs.size() < end;) {
            runs += text_like(1 + next() % 300, next());
            runs.append(lengths[next() % 6] + next() % 3 - 1, run_bytes[next() % 5]);
        }
        runs += random_bytes(100000, next());
    }
    const std::string a_after_x = "x" + std::string(200000, 'a');
    const std::string a_alone(200000, 'a');
    struct Case {
        const char* name;
        const std::string& data;
        Settings settings;
        Pieces pieces;
        const std::string* stream_before;  // a 12-bit stream made first in the same context
    };
    const Case cases[] = {
        {"13 bits", runs, {13, true, true, false}, whole, nullptr},
        {"13 bits -C, pieces of 7", runs, {13, false, true, false}, {7, 7}, nullptr},
        {"16 bits, pieces of 1", runs, {16, true, true, false}, {1, SIZE_MAX}, nullptr},
        {"16 bits -C, pieces of 4096", runs, {16, false, true, false}, {4096, 4096}, nullptr},
        {"14 bits -a", runs, {14, true, true, true}, whole, nullptr},
        {"after a 12-bit stream", a_alone, {13, true, true, false}, whole, &a_after_x},
    };
    start_run();
    WideWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stream_before) {
            // The writer writes it too, so that both group buffers hold the same bytes.
            const Settings twelve = {12, true, true, false};
            ASSERT_TRUE(product_stream(*c.stream_before, twelve) ==
                        writer_stream(writer, *c.stream_before, twelve));
        }
        const int resets_before = writer.resets;
        const std::string made = product_stream(c.data, c.settings, c.pieces);
        const std::string want = writer_stream(writer, c.data, c.settings);
        ASSERT_EQ(made.size(), want.size());
        ASSERT_TRUE(made == want) << "first difference at byte "
                                  << std::mismatch(made.begin(), made.end(), want.begin()).first -
                                         made.begin();
        if (c.settings.maxbits == 13 && c.settings.block_mode && !c.stream_before) {
            EXPECT_GE(writer.resets, resets_before + 4) << "too few resets met";
        }
    }
}

namespace {

// The first `count` strings of the list are found with their codes, and the next one (not added
// yet) is not.
void expect_found(const WideTable& t, const std::vector<uint32_t>& prefixes,
                  const std::vector<uint32_t>& bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(find_string(t, prefixes[i], bytes[i]), static_cast<int>(257 + i))
            << "string " << i;
    if (count < prefixes.size()) { EXPECT_EQ(find_string(t, prefixes[count], bytes[count]), -1); }
}

std::vector<uint32_t> listed(const WideTable& t, size_t count) {
    std::vector<uint32_t> placed(count);
    list_wide_strings(t, placed.data(), 257, static_cast<uint32_t>(257 + count));
    return placed;
}

}  // namespace

TEST(WideTable, StringsThatCannotAllBePlacedForceANewDraw) {
    // Two bytes and the prefixes p0 ^ g for g in the span G of their offsets' differences in the
    // three ways, each with the bit above a way's index bits clear and set: 4|G| strings whose
    // slots all fall into the |G| slots of each way that p0 gives, so the first draw cannot hold
    // them. At the narrowest and the widest table.
    for (const int ceiling : {1 << 13, 1 << 16}) {
        SCOPED_TRACE(ceiling);
        static WideTable t;
        clear_wide_table(t, ceiling);
        const uint32_t c0 = 'a', c1 = 'b';
        std::vector<uint32_t> span = {0};
        for (int w = 0; w < wide_ways; ++w) {
            const uint32_t x = (t.offset[w][c0] ^ t.offset[w][c1]) & t.low_mask;
            bool in = false;
            for (uint32_t y : span) in = in || y == x;
            if (in) continue;
            const size_t n = span.size();
            for (size_t k = 0; k < n; ++k) span.push_back(span[k] ^ x);
        }
        std::vector<uint32_t> prefixes, bytes;
        for (uint32_t c : {c0, c1})
            for (uint32_t top : {0u, t.low_mask + 1})
                for (uint32_t g : span) {
                    prefixes.push_back(0x234 ^ g ^ top);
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
        for (size_t i = 0; i < prefixes.size(); ++i)
            EXPECT_EQ(list[i], bytes[i] << 24 | prefixes[i]) << "string " << i;
    }
}

TEST(WideTable, ProbingFormHoldsAFullDictionary) {
    // The last resort when no draw fits: the table's own storage as linear probing.
    static WideTable t;
    clear_wide_table(t, wide_dictionary_size);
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
    EXPECT_EQ(find_string(t, prefixes[0], bytes[0] ^ 1), -1);
    const std::vector<uint32_t> list = listed(t, prefixes.size());
    for (size_t i = 0; i < prefixes.size(); ++i)
        ASSERT_EQ(list[i], bytes[i] << 24 | prefixes[i]) << "string " << i;
}
