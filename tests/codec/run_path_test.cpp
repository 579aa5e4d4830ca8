// The run path's measure on its own: every run length through the 64-, 16- and 8-byte steps and
// the bytes after them, at every alignment, cut by the limit or by a different byte. (Whole
// streams with runs are compared with a byte-at-a-time encoder in encoder_edges_test.)
#include "lzw/encode/run_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RunPath, MeasuresEachRunToTheFirstOtherByteOrTheLimit) {
    for (uint32_t b : {0x00u, 0x0Au, 0xFFu}) {
        for (size_t offset = 0; offset < 16; ++offset) {
            for (size_t run = 0; run <= 140; ++run) {
                // The run, one other byte, then more of b: a measure that skips the other byte
                // counts on into them.
                std::vector<uint8_t> data(offset + run + 1 + 70, static_cast<uint8_t>(b));
                data[offset + run] = static_cast<uint8_t>(b ^ (run % 2 ? 0x01 : 0x80));
                const uint8_t* p = data.data() + offset;
                // The other byte met by each step: the limit a little or far past it.
                for (size_t past : {1, 2, 9, 16, 71})
                    ASSERT_EQ(run_length(p, run + past, b), run)
                        << "byte " << b << ", offset " << offset << ", run " << run << ", limit "
                        << run + past;
                // A limit inside the run stops it there.
                for (size_t limit : {run / 2, run > 0 ? run - 1 : 0})
                    ASSERT_EQ(run_length(p, limit, b), limit) << "limit " << limit;
            }
        }
    }
}

}  // namespace
