// The code channel on bytes worked out by hand from the packing rules.
#include "lzw/code_stream.h"
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes codes at 9 bits into memory, as the start of a block-mode stream.
std::vector<uint8_t> pack_nine_bit(const std::vector<int16_t>& codes) {
    static uint8_t sink[256];
    bind_output_memory(sink, sizeof sink, false);
    code_state = {first_width, first_width_limit, 257, 0};
    bit_offset = 0;
    output_tally = 0;
    for (int16_t c : codes) write_code(c);
    write_code(-1);
    return std::vector<uint8_t>(sink, sink + current_output.mem_out_len);
}

}  // namespace

TEST(CodeStream, ThreeNineBitCodesFillFourBytes) {
    // 65 = 0 0100 0001, 66 = 0 0100 0010, 257 = 1 0000 0001, least significant bit first:
    // byte 2 holds 66's top two bits (0) and 257's low six (000001), byte 3 its top three (100).
    std::vector<uint8_t> bytes = pack_nine_bit({65, 66, 257});
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x41, 0x84, 0x04, 0x04}));
    EXPECT_EQ(output_tally, 4);
}
