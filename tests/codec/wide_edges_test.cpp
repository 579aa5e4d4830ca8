// Hand-packed 16-bit streams at the edges of the format: the growth from 9 to 16 bits with its
// padded group, the dictionary full at 65,536 entries, a reset at 16 bits, bytes appended after
// the last group, a cut last group, and damage with what came before it kept; and the full
// dictionary at every width, the 9-bit one with codes above its ceiling.
#include "lzw/decode/decoder.h"
#include "tests/support/wide_writer.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using memory_codec::Bytes;
using memory_codec::expand;

// A code sequence with the bytes it stands for, worked out entry by entry as the format defines
// them: each code after the first of a block makes the entry (previous string + first byte of
// this one), until the dictionary holds 2^maxbits codes.
struct Script {
    int maxbits = 16;
    bool block_mode = true;
    std::vector<int> codes;
    std::vector<std::string> strings = std::vector<std::string>(1 << 16);
    std::string expected;
    std::string prev;
    int next_code = 257;

    void add(int code) {
        codes.push_back(code);
        if (block_mode && code == 256) {
            prev.clear();
            next_code = 257;
            return;
        }
        std::string s = code < 256          ? std::string(1, static_cast<char>(code))
                        : code == next_code ? prev + prev[0]
                                            : strings[static_cast<size_t>(code)];
        ASSERT_FALSE(s.empty()) << "the script names entry " << code << " before it exists";
        if (!prev.empty() && next_code < (1 << maxbits))
            strings[static_cast<size_t>(next_code++)] = prev + s[0];
        expected += s;
        prev = s;
    }
    // Literals that spread over all byte values, so no two entries are the same string.
    void literals(int count) {
        for (int k = 0; k < count; ++k) add((k * 7 + k / 256) & 0xFF);
    }
    // Literals until the next code is the first of `width` bits (a group boundary).
    void grow_to(int width) {
        literals((1 << (width - 1)) - static_cast<int>(codes.size()) - (block_mode ? 256 : 255));
    }

    Bytes stream(int pad_byte = 0xFF) const {
        const std::string data = pack_codes(codes, maxbits, block_mode, pad_byte);
        const std::string header = {'\x1f', '\x9d',
                                    static_cast<char>(maxbits | (block_mode ? 0x80 : 0))};
        const std::string whole = header + data;
        return Bytes(whole.begin(), whole.end());
    }
};

std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

void expect_expands(const Bytes& stream, const std::string& want, int result, const char* label) {
    memory_codec::Expanded got = expand(stream);
    EXPECT_EQ(got.result, result) << label;
    EXPECT_EQ(got.bytes.size(), want.size()) << label;
    EXPECT_TRUE(text_of(got.bytes) == want) << label;
}

}  // namespace

TEST(WideEdges, GrowthFromNineToSixteenBitsDropsThePaddingOfEachChange) {
    for (bool block_mode : {true, false}) {
        Script s;
        s.block_mode = block_mode;
        s.next_code = block_mode ? 257 : 256;
        s.grow_to(16);
        const size_t grown = pack_codes(s.codes, 16, block_mode).size();
        // Now at 16 bits: old and new entries, and the code being defined by its own step.
        for (int code : {257, 4095, 4096, 32767, 65}) s.add(code);
        s.add(s.next_code);
        s.add(32768);
        // Without block mode the change from 9 to 10 bits ends a group of one code (the 257th),
        // padded here with ff bytes that the reader must drop; every other change, and every
        // change in block mode, falls on the end of a full group.
        const Bytes padded = s.stream(0xFF);
        const Bytes zeros = s.stream(0x00);
        EXPECT_EQ(padded != zeros, !block_mode);
        expect_expands(padded, s.expected, codec_done, block_mode ? "block" : "-C");
        // The growth ends on a group boundary, so the first 16-bit code starts a group: its two
        // bytes follow the last 15-bit group.
        ASSERT_GT(padded.size(), 3 + grown + 1);
        EXPECT_EQ(padded[3 + grown] | padded[3 + grown + 1] << 8, 257)
            << (block_mode ? "block" : "-C");
    }
}

TEST(WideEdges, FullDictionaryAtSixtyFiveThousandFiveHundredThirtySix) {
    Script s;
    s.grow_to(16);
    s.literals(65535 - s.next_code);
    ASSERT_EQ(s.next_code, 65535);
    // The last entry is defined by the code that names it.
    s.add(65535);
    ASSERT_EQ(s.next_code, 65536);
    // Full: no more entries, and the old ones keep their strings.
    const std::string last = s.strings[65535];
    for (int code : {66, 65535, 300, 65534, 65535, 0}) s.add(code);
    EXPECT_EQ(s.strings[65535], last);
    expect_expands(s.stream(), s.expected, codec_done, "full");
}

TEST(WideEdges, ResetAtSixteenBitsThenMoreData) {
    Script s;
    s.grow_to(16);
    for (int code : {300, 32768}) s.add(code);
    s.add(256);
    // After the reset: 9 bits from a fresh group, entries from 257 again.
    for (int code : {65, 66, 257, 259}) s.add(code);
    s.literals(600);
    s.add(700);
    expect_expands(s.stream(0xFF), s.expected, codec_done, "reset at 16");
}

TEST(WideEdges, BytesAfterTheLastGroupAndACutLastGroup) {
    Script s;
    s.grow_to(16);
    const int first_of_group = 300;
    for (int code : {first_of_group, 301, 302, 303, 304, 305, 306, 307}) s.add(code);
    const Bytes whole = s.stream();

    // One byte after a full group: its low 8 bits, and as the upper 8 bits the group's second
    // byte, still in the read buffer (the upper half of the group's first code).
    Script one = s;
    one.add(0x41 | (first_of_group >> 8) << 8);
    Bytes with_one = whole;
    with_one.push_back(0x41);
    expect_expands(with_one, one.expected, codec_done, "one byte appended");

    // Two bytes make one whole 16-bit code.
    Script two = s;
    two.add(0x2222);
    Bytes with_two = whole;
    with_two.push_back(0x22);
    with_two.push_back(0x22);
    expect_expands(with_two, two.expected, codec_done, "two bytes appended");

    // The last group cut to 13 bytes holds its first 6 codes whole; the 7th lacks its top byte.
    Script cut;
    cut.grow_to(16);
    for (int code : {300, 301, 302, 303, 304, 305}) cut.add(code);
    Bytes short_group(whole.begin(), whole.end() - 3);
    expect_expands(short_group, cut.expected, codec_done, "cut last group");
}

TEST(WideEdges, DamageIsReportedWithWhatCameBeforeKept) {
    Script s;
    s.grow_to(16);
    s.add(1000);
    const std::string before = s.expected;
    const int n = s.next_code;

    // A code past the next entry is expanded as that entry, but then stands as the prefix of
    // entry n: naming n walks into an entry that does not exist yet.
    Bytes undefined;
    {
        Script d = s;
        d.codes.push_back(n + 5);  // expands like n: the previous string and its first byte
        d.codes.push_back(65);     // entry n + 1 = (n + 5) + 'A'
        d.codes.push_back(n + 1);  // chain n + 1 -> n + 5, not defined
        undefined = d.stream();
        const std::string prev = s.strings[1000];
        expect_expands(undefined, before + prev + prev[0] + "A", codec_damaged, "undefined entry");
    }
    // Entry n + 1 made with itself as its prefix: naming it loops.
    {
        Script d = s;
        d.codes.push_back(n + 1);  // read while next is n: expanded like n, defines n
        d.codes.push_back(66);     // entry n + 1 = (n + 1) + 'B'
        d.codes.push_back(n + 1);  // n + 1 -> n + 1 -> ...
        const std::string prev = s.strings[1000];
        expect_expands(d.stream(), before + prev + prev[0] + "B", codec_damaged, "loop");
    }
    // A first code above 255.
    Script first;
    first.codes = {300, 65};
    expect_expands(first.stream(), "", codec_damaged, "first code 300");
}

TEST(WideEdges, SeventeenBitsAreRefused) {
    Script s;
    s.literals(10);
    Bytes stream = s.stream();
    stream[2] = 0x91;
    EXPECT_EQ(expand(stream).result, -1);
    stream[2] = 0x90;
    EXPECT_EQ(expand(stream).result, codec_done);
}

// Once the dictionary is full the decoder reads in a loop of its own. At every width and in both
// modes: old entries after the fill (crossing groups, ending mid-group) and more than a window of
// output from them, in block mode a reset straight after the fill or after those codes and a new
// block behind it, the input given in pieces that cut groups and the output taken in pieces that
// make codes wait for room.
TEST(WideEdges, FullDictionaryAtEveryWidthInEveryPiece) {
    for (int maxbits = 9; maxbits <= 16; ++maxbits) {
        for (int variant = 0; variant < 3; ++variant) {
            const bool block_mode = variant != 0;
            const bool reset_at_fill = variant == 2;
            Script s;
            s.maxbits = maxbits;
            s.block_mode = block_mode;
            s.next_code = block_mode ? 257 : 256;
            const int ceiling = 1 << maxbits;
            // Each code the entry it defines: strings one byte longer each time.
            s.add('a');
            const int chain = std::min(600, ceiling - 300);
            for (int k = 0; k < chain; ++k) s.add(s.next_code);
            const int longest = s.next_code - 1;
            s.literals(ceiling - s.next_code + 1);
            ASSERT_EQ(s.next_code, ceiling);
            if (!reset_at_fill) {
                for (int k = 0; k < 43; ++k)
                    s.add(k % 5 == 0 ? k : ceiling - 1 - (k * 97) % (ceiling - 257));
                while (s.expected.size() < decoder_window + 100000) s.add(longest);
                s.add(70);
            }
            if (block_mode) {
                s.add(256);
                s.literals(30);
                for (int code : {257, 260, 258}) s.add(code);
            }
            const Bytes stream = s.stream();
            for (auto [in_piece, out_piece] : {std::pair<size_t, size_t>{SIZE_MAX, SIZE_MAX},
                                               {1, 1},
                                               {13, 5},
                                               {29, SIZE_MAX},
                                               {4096, 100}}) {
                SCOPED_TRACE(testing::Message() << maxbits << " bits, variant " << variant
                                                << ", pieces " << in_piece << "/" << out_piece);
                memory_codec::Expanded got =
                    memory_codec::expand_with(memory_codec::decoder(), stream, in_piece, out_piece);
                EXPECT_EQ(got.result, codec_done);
                EXPECT_TRUE(text_of(got.bytes) == s.expected);
            }
        }
    }
}

// A 9-bit stream's codes grow to 10 bits and so reach above its 512 entries, where nothing is ever
// defined: such a code expands as the entry being defined would (the previous string and its first
// byte), whatever a wider stream before it left in the context's tables for those codes.
TEST(WideEdges, NineBitCodesAboveTheCeilingAfterAWiderStream) {
    Script wide;
    wide.maxbits = 12;
    wide.literals(1100);
    expect_expands(wide.stream(), wide.expected, codec_done, "12 bits before");
    for (bool block_mode : {true, false}) {
        Script s;
        s.maxbits = 9;
        s.block_mode = block_mode;
        s.next_code = block_mode ? 257 : 256;
        s.literals(512 - s.next_code + 1);
        ASSERT_EQ(s.next_code, 512);
        // A group's worth of codes, so that whole groups of the full dictionary carry them.
        for (int k = 0; k < 24; ++k) {
            const int code = k % 3 == 0 ? 700 + k : k % 3 == 1 ? 300 + k : 'a' + k;
            s.codes.push_back(code);
            const std::string str =
                code >= 512 ? s.prev + s.prev[0] : s.strings[static_cast<size_t>(code)];
            s.expected += code < 256 ? std::string(1, static_cast<char>(code)) : str;
            s.prev = code < 256 ? std::string(1, static_cast<char>(code)) : str;
        }
        expect_expands(s.stream(), s.expected, codec_done, block_mode ? "block" : "-C");
    }
}
