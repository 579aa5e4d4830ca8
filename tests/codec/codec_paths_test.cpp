// Encoder and decoder on the paths their inner loops take: literals, copies of strings still in
// the output buffer, chains walked once a string has scrolled out of it, the code being defined
// by the same step, long NUL runs, resets, buffer drains, and damaged code data. Expectations are
// either worked out by hand or the identity of expanding what was compressed.
#include "lzw/stream/code_stream.h"
#include "lzw/decode/decoder.h"
#include "lzw/encode/encoder.h"
#include "lzw/stream/stream_header.h"
#include "platform/stream.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using memory_codec::Bytes;
using memory_codec::compress;
using memory_codec::expand;
using memory_codec::Expanded;

// Packs groups of 9-bit codes by hand: least significant bit first, every group but the last
// padded with zeros to its full 9 bytes (the writer's buffer holds zeros there in these streams).
Bytes pack_groups(uint8_t flags, const std::vector<std::vector<int>>& groups) {
    Bytes out = {0x1F, 0x9D, flags};
    for (size_t g = 0; g < groups.size(); ++g) {
        Bytes group(9, 0);
        int bit = 0;
        for (int code : groups[g])
            for (int k = 0; k < 9; ++k, ++bit)
                if (code >> k & 1) group[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
        size_t used = g + 1 == groups.size() ? static_cast<size_t>((bit + 7) / 8) : 9;
        out.insert(out.end(), group.begin(), group.begin() + static_cast<ptrdiff_t>(used));
    }
    return out;
}

Bytes text_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes random_bytes(size_t n, int alphabet, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng() % static_cast<unsigned>(alphabet));
    return b;
}

}  // namespace

TEST(CodecPaths, HandPackedStreamsExpand) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> groups;
        std::string want;
        int result;
    };
    const Case cases[] = {
        {"a literal alone", {{65}}, "A", codec_done},
        {"codes naming the entry they define", {{65, 66, 257, 259}}, "ABABABA", codec_done},
        {"a run from one code defining the next", {{65, 257, 258}}, "AAAAAA", codec_done},
        {"a reset ends its group; 257 is then the code being defined",
         {{65, 256}, {66, 257}},
         "ABBB",
         codec_done},
        {"a reset as the last code", {{65, 66, 256}}, "AB", codec_done},
        {"first code above 255", {{300, 65}}, "", codec_damaged},
        // 300 is expanded as the code being defined (AA); then 258 leads to the undefined 300.
        {"a chain reaching an undefined entry", {{65, 300, 258}}, "AAA", codec_damaged},
        // 258 is taken as the code being defined, then entry 258 gets itself as prefix: a loop.
        {"a chain that loops", {{65, 258, 65, 258}}, "AAAA", codec_damaged},
    };
    for (const Case& c : cases) {
        Expanded e = expand(pack_groups(0x8C, c.groups));
        EXPECT_EQ(e.bytes, text_of(c.want)) << c.what;
        EXPECT_EQ(e.result, c.result) << c.what;
    }
}

TEST(CodecPaths, CompressesByHandWorkedBytes) {
    // 65, 66, 257, 259 at 9 bits, least significant bit first.
    EXPECT_EQ(compress(text_of("ABABABA"), 12, true), pack_groups(0x8C, {{65, 66, 257, 259}}));
    EXPECT_EQ(compress(text_of("AAAAAA"), 12, true), pack_groups(0x8C, {{65, 257, 258}}));
}

TEST(CodecPaths, ExpandingWhatWasCompressedGivesItBack) {
    Bytes text;
    for (int i = 0; i < 30000; ++i) {
        std::string line = "static int value_" + std::to_string(i % 731) + " = " +
                           std::to_string(i * 7 % 113) + ";\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    Bytes nul_runs;
    for (size_t n : {1u, 2u, 3840u, 3841u, 3842u, 7681u, 100000u}) {
        nul_runs.insert(nul_runs.end(), n, 0);
        nul_runs.push_back(0x55);
    }
    // An odd lead so that maximal strings from the run straddle every output buffer drain.
    Bytes long_run(3 << 20, 0);
    long_run[0] = 7;
    // Text, then random data long enough to push the text's strings out of the output buffer with
    // the dictionary still full of them (no resets without block mode), then the text again.
    Bytes scrolled = text;
    Bytes noise = random_bytes(3 << 20, 256, 1);
    scrolled.insert(scrolled.end(), noise.begin(), noise.end());
    scrolled.insert(scrolled.end(), text.begin(), text.end());
    // 64 KiB of text and of random data in turn: block mode resets the dictionary.
    Bytes mixed;
    for (int k = 0; k < 12; ++k) {
        Bytes part = k % 2 ? random_bytes(65536, 256, static_cast<unsigned>(k))
                           : Bytes(text.begin() + k * 1000, text.begin() + k * 1000 + 65536);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    struct Input {
        const char* what;
        Bytes bytes;
    };
    const Input inputs[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"text", text},
        {"NUL runs", nul_runs},
        {"a long NUL run", long_run},
        {"strings scrolled out of the buffer", scrolled},
        {"resets", mixed},
        {"two letters", random_bytes(500000, 2, 2)},
        {"random", random_bytes(300000, 256, 3)},
    };
    for (const Input& in : inputs)
        for (int bits = 9; bits <= 12; ++bits)
            for (bool block : {true, false}) {
                Expanded e = expand(compress(in.bytes, bits, block));
                EXPECT_EQ(e.result, codec_done)
                    << in.what << " bits " << bits << " block " << block;
                EXPECT_TRUE(e.bytes == in.bytes)
                    << in.what << " bits " << bits << " block " << block;
            }
}

TEST(CodecPaths, TextOutputTurnsEveryLineFeedIntoCrLf) {
    // Larger than the translation's slice, with a line end on each side of the slice edges. The
    // first part goes through the stream's buffer, the rest is handed over from elsewhere (as the
    // codec's output is) and must follow it, translated the same way.
    Bytes data(300000, 'x');
    for (size_t i = 0; i < data.size(); i += 97) data[i] = '\n';
    data[65535] = data[65536] = '\n';
    std::string name = ::testing::TempDir() + "text_output_" + std::to_string(getpid());
    std::remove(name.c_str());
    Bytes room(output_room_size);
    Stream out;
    start_output_stream(out, room.data());
    ASSERT_TRUE(bind_output_file(out, name.c_str(), "wt"));
    const size_t buffered = 150001;
    EXPECT_EQ(stream_write_block(out, data.data(), buffered), buffered);
    EXPECT_TRUE(stream_hand_over(out, data.data() + buffered, data.size() - buffered));
    EXPECT_EQ(close_output(out), 0);
    Bytes want;
    for (uint8_t b : data) {
        if (b == '\n') want.push_back('\r');
        want.push_back(b);
    }
    FILE* f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes got(want.size() + 10);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    std::remove(name.c_str());
    EXPECT_TRUE(got == want);
}
