// Filter-mode expansion (-d) as a user meets it: header messages, hand-made code data with its
// exact output, damaged data, and round trips of what the compressor makes.
#include "tests/support/run_cases.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string damage_message = "stdin: damaged compressed data, expansion stopped\n";
const std::string cut_message = "stdin: compressed data cut short\n";

std::string header(uint8_t flags) {
    return std::string("\x1f\x9d", 2) + static_cast<char>(flags);
}

// Packs codes of one width least significant bit first, as one group of the code data. A group
// that ends early (after a reset code) is written whole, `width` bytes: the byte with the last
// code's top bits has zeros above them and the bytes after it are filled with 0xFF here, to show
// that the reader drops them. Otherwise the group is cut to the bytes its bits need, as the last
// group of a stream is.
std::string group(int width, const std::vector<int>& codes, bool whole = false) {
    std::string out;
    int bits = 0;
    uint32_t pending = 0;
    for (int code : codes) {
        pending |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            out += static_cast<char>(pending & 0xFF);
            pending >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out += static_cast<char>(pending & 0xFF);
    if (whole) out.append(static_cast<size_t>(width) - out.size(), '\xff');
    return out;
}

using ExpandCase = RunCase;

}  // namespace

TEST(Expand, PackingHelperMatchesHandWorkedBytes) {
    // 65 = 0 0100 0001, 66 = 0 0100 0010, 257 = 1 0000 0001, least significant bit first.
    EXPECT_EQ(group(9, {65, 66, 257}), std::string("\x41\x84\x04\x04", 4));
    EXPECT_EQ(group(9, {65, 256}, true), std::string("\x41\x00\x02\xff\xff\xff\xff\xff\xff", 9));
}

TEST(Expand, HeaderTest) {
    const std::string not_compressed = "stdin: not in compressed format\n";
    const std::vector<ExpandCase> cases = {
        {"empty input", {"-d"}, "", "", not_compressed, 1},
        {"first magic byte wrong",
         {"-d"},
         std::string("\x1e\x9d\x8c\x41\x00", 5),
         "",
         not_compressed,
         1},
        {"second magic byte wrong",
         {"-d"},
         std::string("\x1f\x9e\x8c\x41\x00", 5),
         "",
         not_compressed,
         1},
        {"first magic byte alone", {"-d"}, "\x1f", "", not_compressed, 1},
        // The missing flags byte reads as 0xFF: width 31, and the saved-character bit asks for one
        // more byte, which is not there either.
        {"magic bytes alone",
         {"-d"},
         "\x1f\x9d",
         "",
         "stdin: compressed with 31 bits, can only handle 16 bits\n",
         1},
        {"13 bits", {"-d"}, header(0x8D) + group(9, {65}), "A", "", 0},
        {"16 bits", {"-d"}, header(0x90) + group(9, {65}), "A", "", 0},
        {"17 bits",
         {"-d"},
         header(0x91) + group(9, {65}),
         "",
         "stdin: compressed with 17 bits, can only handle 16 bits\n",
         1},
        {"31 bits",
         {"-d"},
         header(0x1F) + group(9, {65}),
         "",
         "stdin: compressed with 31 bits, can only handle 16 bits\n",
         1},
        // Bit 6 is ignored when read.
        {"bit 6 set", {"-d"}, header(0xCC) + group(9, {72, 105}), "Hi", "", 0},
        {"header alone", {"-d"}, header(0x8C), "", "", 0},
        {"saved character skipped", {"-d"}, header(0xAC) + "T" + group(9, {72, 105}), "Hi", "", 0},
        {"saved character missing", {"-d"}, header(0xAC), "", "", 0},
        // -n: code data from the first byte, width and block mode from the command line.
        {"no header", {"-d", "-n"}, group(9, {65, 66, 257, 259}), "ABABABA", "", 0},
    };
    for (const ExpandCase& c : cases) expect_run(c);
}

TEST(Expand, HandMadeCodeData) {
    const std::vector<ExpandCase> cases = {
        {"one literal", {"-d"}, header(0x8C) + group(9, {65}), "A", "", 0},
        // 257 is AB; 259 is read while it is being defined: the previous string plus its own first
        // byte.
        {"code being defined",
         {"-d"},
         header(0x8C) + group(9, {65, 66, 257, 259}),
         "ABABABA",
         "",
         0},
        // 27 bits in four bytes: the read of four bytes holds exactly three whole codes.
        {"three codes in a four-byte last group",
         {"-d"},
         header(0x8C) + group(9, {65, 66, 257}),
         "ABAB",
         "",
         0},
        // Block mode: 256 resets, and the fourth code in the rest of that group is dropped. No
        // writer ends a stream on a reset code (one more code always follows it), nor with a group
        // that ends early in fewer bytes than its width: what came is written, and the end
        // reported.
        {"flags 0x8C, 256 resets",
         {"-d"},
         header(0x8C) + group(9, {65, 66, 256, 65}),
         "AB",
         cut_message,
         1},
        // No block mode: 256 is the first dictionary code (AB).
        {"flags 0x0C, 256 is AB",
         {"-d"},
         header(0x0C) + group(9, {65, 66, 256, 65}),
         "ABABA",
         "",
         0},
        {"reset as the last code",
         {"-d"},
         header(0x8C) + group(9, {65, 66, 256}, true),
         "AB",
         cut_message,
         1},
        // After the reset the next group is read afresh at 9 bits. The entry made after 67 is 256
        // (a placeholder, never named), the one after 68 is 257 = CD, and 259 is being defined
        // when it is read: CD + C.
        {"reset followed by more data",
         {"-d"},
         header(0x8C) + group(9, {65, 66, 256}, true) + group(9, {67, 68, 257, 259}),
         "ABCDCDCDC",
         "",
         0},
        // Two full groups, then one byte more. That byte is read alone and still gives a code: 0x41
        // as its low 8 bits and, as bit 8, bit 0 of the second byte still in the read buffer, which
        // is bit 8 of the second group's first code, 257: so 0x141 = 321. It lies past next_code
        // (272) and comes out as the previous string HA plus its first byte. No writer ends a
        // stream with a one-byte group, so the end is reported.
        {"one byte after a group written whole",
         {"-d"},
         header(0x8C) + group(9, {65, 66, 67, 68, 69, 70, 71, 72}) +
             group(9, {257, 258, 259, 260, 261, 262, 263, 264}) + "\x41",
         "ABCDEFGH"
         "ABBCCDDEEFFGGHHA"
         "HAH",
         cut_message,
         1},
    };
    for (const ExpandCase& c : cases) expect_run(c);
}

TEST(Expand, WidthsUpToEightMakeNoEntries) {
    for (int width = 0; width <= 8; ++width) {
        SCOPED_TRACE(width);
        // Block mode: 257 names no entry, so it comes out as the previous string B plus its first
        // byte; the reset still ends the group, and after it 257 is again C plus C.
        ProgramResult block =
            run_morvek({"-d"}, header(static_cast<uint8_t>(0x80 | width)) +
                                   group(9, {65, 66, 257, 256}, true) + group(9, {67, 257}));
        EXPECT_EQ(block.out, "ABBBCCC");
        EXPECT_EQ(block.err, "");
        EXPECT_EQ(block.status, 0);
        // Without block mode 256 names no entry either.
        ProgramResult plain =
            run_morvek({"-d"}, header(static_cast<uint8_t>(width)) + group(9, {65, 256, 66}));
        EXPECT_EQ(plain.out, "AAAB");
        EXPECT_EQ(plain.status, 0);
    }
}

TEST(Expand, DamagedDataStopsWithMessage) {
    const std::vector<ExpandCase> cases = {
        {"first code not a byte",
         {"-d"},
         header(0x8C) + group(9, {300, 65}),
         "",
         damage_message,
         1},
        // 300 comes out like the code being defined (AA) and becomes the prefix of entry 258 (with
        // B); naming 258 then reaches entry 300, which does not exist yet.
        {"entry not defined yet",
         {"-d"},
         header(0x8C) + group(9, {65, 300, 66, 258}),
         "AAAB",
         damage_message,
         1},
        {"entry not defined yet, no block mode",
         {"-d"},
         header(0x0C) + group(9, {65, 300, 66, 257}),
         "AAAB",
         damage_message,
         1},
        // 258 read while next_code is 257 becomes the prefix of entry 258 itself: naming 258 then
        // loops.
        {"loop", {"-d"}, header(0x8C) + group(9, {65, 258, 257, 258}), "AAAAA", damage_message, 1},
        // A second 256 right after a reset is data: it is expanded from the code before the reset,
        // 257, which the reset took away.
        {"entry from before a reset",
         {"-d"},
         header(0x8C) + group(9, {65, 66, 257, 256}, true) + group(9, {256, 67}),
         "ABAB",
         damage_message,
         1},
        {"damage under -n",
         {"-d", "-n"},
         group(9, {65, 258, 257, 258}),
         "AAAAA",
         damage_message,
         1},
    };
    for (const ExpandCase& c : cases) expect_run(c);
}
