// The code channel on bytes worked out by hand from the packing rules: codes least significant bit
// first, groups of eight codes of one width, padded groups that carry what the buffer held, and
// the reader's refill rule.
#include "lzw/stream/code_stream.h"
#include "lzw/stream/stream_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Codes = std::vector<int16_t>;

// In a step list: the encoder's dictionary reset (next_code back to 257, reset code written).
constexpr int16_t reset_step = -2;

Codes repeat(int count, int16_t code) {
    return Codes(static_cast<size_t>(count), code);
}
Codes join(std::initializer_list<Codes> parts) {
    Codes all;
    for (const Codes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
Bytes join_bytes(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

StreamParams params_of(int16_t maxbits, bool block_mode) {
    StreamParams params = {maxbits, static_cast<uint8_t>(block_mode ? flag_block_mode : 0), 0};
    set_code_ceiling(params);
    return params;
}

// A writer as a run starts, its bytes going to sink.
CodeWriter start_writer(int16_t maxbits, bool block_mode, uint8_t* sink, size_t size) {
    CodeWriter w = {};
    w.params = params_of(maxbits, block_mode);
    w.state = {first_width, first_width_limit, block_mode ? 257 : 256, 0};
    w.next = sink;
    w.end = sink + size;
    return w;
}

// A reader as a run starts, over the whole of bytes.
CodeReader start_reader(int16_t maxbits, bool block_mode, const Bytes& bytes) {
    CodeReader r = {};
    r.params = params_of(maxbits, block_mode);
    r.state = {first_width, first_width_limit, block_mode ? 257 : 256, 0};
    r.next = bytes.data();
    r.base = bytes.data();
    r.end = bytes.data() + bytes.size();
    r.last = true;
    return r;
}

// Writes the steps as the encoder does, one dictionary entry after each code while there is room,
// starting from group_buffer as given (what earlier groups or streams of the run left in it).
// output_tally gets the writer's count.
Bytes write_steps(int16_t maxbits, bool block_mode, const Bytes& buffer_before, const Codes& steps,
                  int64_t* output_tally) {
    static uint8_t sink[4096];
    CodeWriter w = start_writer(maxbits, block_mode, sink, sizeof sink);
    std::copy(buffer_before.begin(), buffer_before.end(), w.group_buffer);
    for (int16_t step : steps) {
        if (step == reset_step) {
            w.state.next_code = 257;
            w.state.reset_pending = 1;
            write_code(w, reset_code);
            continue;
        }
        write_code(w, step);
        if (w.state.next_code < w.params.code_ceiling) ++w.state.next_code;
    }
    write_code(w, -1);
    *output_tally = w.output_tally;
    return Bytes(sink, w.next);
}

// Reads codes to the end as the decoder does: an entry after every code but the stream's first,
// and a reset code sets reset_pending and takes next_code back to 256.
Codes read_all(int16_t maxbits, bool block_mode, const Bytes& bytes) {
    CodeReader r = start_reader(maxbits, block_mode, bytes);
    Codes codes;
    for (bool first = true;; first = false) {
        int16_t code = static_cast<int16_t>(read_code(r));
        codes.push_back(code);
        if (code < 0 || codes.size() > 5000) break;
        if (block_mode && code == reset_code) {
            r.state.reset_pending = 1;
            r.state.next_code = 256;
        } else if (!first && r.state.next_code < r.params.code_ceiling) {
            ++r.state.next_code;
        }
    }
    return codes;
}

// Eight 9-bit codes 255 (1111 1111 0 each) make a group whose bytes each lack one bit, the zero
// walking up: every byte of a later padded group that comes from it is recognisable.
const Bytes group_of_255 = {0xFF, 0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
// Eight 9-bit codes 1: bit 9k set for each k, one bit per byte walking up.
const Bytes group_of_1_at_9 = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00};
// Eight 10-bit codes 1: bits 0, 10, ..., 70.
const Bytes group_of_1_at_10 = {0x01, 0x04, 0x10, 0x40, 0x00, 0x01, 0x04, 0x10, 0x40, 0x00};

struct WriteCase {
    const char* name;
    int16_t maxbits;
    bool block_mode;
    Bytes buffer_before;
    Codes steps;
    Bytes bytes;
};

// Expected bytes worked out bit by bit by hand; the comments give the reasoning.
std::vector<WriteCase> write_cases() {
    std::vector<Bytes> nine_zero_groups(31, Bytes(9, 0x00));
    Bytes zeros_279;
    for (const Bytes& g : nine_zero_groups) zeros_279.insert(zeros_279.end(), g.begin(), g.end());
    Bytes ones_at_9;
    for (int g = 0; g < 32; ++g)
        ones_at_9.insert(ones_at_9.end(), group_of_1_at_9.begin(), group_of_1_at_9.end());
    return {
        // 65, 66 and 257 take 27 bits: 0x41, then 66's low seven bits over 65's top bit (0x84),
        // 66's top two (00) under 257's low six (000001), then 257's top three (100).
        {"ThreeCodesFillFourBytes", 12, true, {}, {65, 66, 257}, {0x41, 0x84, 0x04, 0x04}},
        // One code: nine bits, two bytes, the second byte replaced whole (0x00, not the buffer's).
        {"OneCodeTwoBytes", 12, true, Bytes(12, 0xEE), {65}, {0x41, 0x00}},
        // 65 66 257 259 (ABABABA): 259 = 1 0000 0011 lands at bit 27: byte 3 = 100 | 00011 << 3.
        {"FourCodesFiveBytes", 12, true, {}, {65, 66, 257, 259}, {0x41, 0x84, 0x04, 0x1C, 0x08}},
        // A full group is written as it fills; the end of the stream then adds nothing.
        {"FullGroupAlone", 12, true, Bytes(12, 0xEE), repeat(8, 255), group_of_255},
        // 65 and the reset code 256 take bits 0-17: 0x41, 0x00, and 256's top bits 10 in byte 2
        // (0x02, byte replaced). Bytes 3-8 are still the first group's. 66 then starts at 9 bits.
        {"PaddedGroupAfterReset",
         12,
         true,
         {},
         join({repeat(8, 255), {65, reset_step, 66}}),
         join_bytes(
             {group_of_255, {0x41, 0x00, 0x02, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F}, {0x42, 0x00}})},
        // The same reset as the first group of a stream: the tail is whatever an earlier stream of
        // the run left in the buffer.
        {"PaddedGroupCarriesEarlierStream",
         12,
         true,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC},
         {65, reset_step, 66},
         {0x41, 0x00, 0x02, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x42, 0x00}},
        // Reset code as the 8th code: bits 63-71 hold 256, so byte 7 = 0x3F (code 6's top seven
        // bits 1111110, bit 63 clear) and byte 8 = 0x80. The group is full: no padding follows.
        {"ResetAsEighthCode",
         12,
         true,
         Bytes(12, 0xEE),
         join({repeat(7, 255), {reset_step, 65}}),
         {0xFF, 0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0x3F, 0x80, 0x41, 0x00}},
        // Without block mode the 257th code sees next_code 512 > 511: its group ends after it and
        // is
        // written as 9 bytes, 0x41 0x00 and then bytes 2-8 of group 32 (codes 0 0 0 255 0 0 0 255:
        // 255 at bits 27-34 gives 0xF8 0x07, at bits 63-70 gives 0x80 0x7F). 300 then takes 10
        // bits: 0x2C, 0x01.
        {"PaddedGroupOf257thCode",
         12,
         false,
         {},
         join({repeat(248, 0), {0, 0, 0, 255, 0, 0, 0, 255}, {65, 300}}),
         join_bytes({zeros_279,
                     {0x00, 0x00, 0x00, 0xF8, 0x07, 0x00, 0x00, 0x80, 0x7F},
                     {0x41, 0x00, 0x00, 0xF8, 0x07, 0x00, 0x00, 0x80, 0x7F},
                     {0x2C, 0x01}})},
        // maxbits 9: the 256th code sees next_code 512 > 511, at the end of a full group, and the
        // width becomes 10 for good (code_ceiling 512 is never passed). The last code 511 is
        // 01 1111 1111 at 10 bits: 0xFF, 0x01.
        {"NineBitsGrowToTen",
         9,
         true,
         {},
         join({repeat(256, 1), repeat(8, 1), {511}}),
         join_bytes({ones_at_9, group_of_1_at_10, {0xFF, 0x01}})},
    };
}

}  // namespace

TEST(CodeStream, WriteCodePacksGroupsAsWorkedOutByHand) {
    for (const WriteCase& c : write_cases()) {
        SCOPED_TRACE(c.name);
        int64_t output_tally = 0;
        Bytes bytes = write_steps(c.maxbits, c.block_mode, c.buffer_before, c.steps, &output_tally);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(output_tally, static_cast<int64_t>(c.bytes.size()));
    }
}

TEST(CodeStream, ReadCodeGetsBackTheCodesOfEachWrittenCase) {
    // The reader drops the rest of every padded group and follows the same widths.
    for (const WriteCase& c : write_cases()) {
        SCOPED_TRACE(c.name);
        Codes want;
        for (int16_t step : c.steps) want.push_back(step == reset_step ? reset_code : step);
        want.push_back(-1);
        EXPECT_EQ(read_all(c.maxbits, c.block_mode, c.bytes), want);
    }
}

TEST(CodeStream, ReadCodeRefillRule) {
    struct Case {
        const char* name;
        Bytes bytes;
        Codes codes;
    };
    const std::vector<Case> cases = {
        {"EmptyInput", {}, {-1}},
        // Four bytes: read_limit 32 - 8 = 24, so codes start at 0, 9, 18; the five bits at 27
        // are the start of a code that does not fit and are dropped.
        {"BitsAfterLastWholeCodeIgnored", {0x41, 0x84, 0x04, 0x1C}, {65, 66, 257, -1}},
        // Five bytes: read_limit 32, so the code at 27 fits.
        {"CodeEndingOnLastBit", {0x41, 0x84, 0x04, 0x1C, 0x08}, {65, 66, 257, 259, -1}},
        // A whole group of 511 (all ones), then one byte: the single-byte read still yields a
        // code, 0x41 below the low bit of read_buffer[1] left by the group (1): 0x141.
        {"SingleByteReadAfterFullGroup", join_bytes({Bytes(9, 0xFF), {0x41}}),
         join({repeat(8, 511), {0x141, -1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(12, true, c.bytes), c.codes);
    }
}

TEST(CodeStream, SingleByteReadTakesUpperBitsFromEarlierRead) {
    // At 12 bits a group of 01 23 45 67 89 AB CD EF 10 32 54 76 holds 0x301 0x452 0x967 0xAB8
    // 0xFCD 0x10E 0x432 0x765. A further lone byte 0x9A gives 0x9A with the low four bits of
    // read_buffer[1] (0x23 from the group) above it: 0x39A.
    const Bytes bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD,
                         0xEF, 0x10, 0x32, 0x54, 0x76, 0x9A};
    CodeReader r = start_reader(12, true, bytes);
    r.state = {12, 4096, 4096, 0};
    Codes codes;
    for (int k = 0; k < 10; ++k) codes.push_back(static_cast<int16_t>(read_code(r)));
    EXPECT_EQ(codes, (Codes{0x301, 0x452, 0x967, 0xAB8, 0xFCD, 0x10E, 0x432, 0x765, 0x39A, -1}));
}
