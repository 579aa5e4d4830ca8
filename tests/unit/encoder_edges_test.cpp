// Whole streams from the encoder against a plain byte-at-a-time encoder written here from the
// stream's rules (the 5003-slot table with its probe and key 0, the width schedule, groups, the
// ratio checks), on inputs that put the encoder's phase changes where they are hardest to get
// right: the dictionary filling up on either side of the 128 KiB input buffer's edge, a reset at
// the first check that can make one, runs much longer than a parse segment, line feeds counted
// twice in conversion mode all over the segments, and every width.
#include "lzw/code_stream.h"
#include "lzw/encoder.h"
#include "lzw/stream_header.h"
#include "tests/unit/memory_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t buffer_edge = size_t{1} << 17;  // the command's input buffer: the pieces it gives

struct Reference {
    int maxbits;
    bool block_mode;
    bool convert_lines;
    // Filled in by the run.
    Bytes out;
    int resets = 0;
    long fill_at = -1;  // index of the byte at which the dictionary first became full
};

void reference_encode(Reference& r, const Bytes& in) {
    const int slots = 5003, ceiling = 1 << r.maxbits;
    std::vector<int32_t> keys(slots, -1);
    std::vector<int> codes(slots, 0);
    uint8_t group[12] = {};
    int bit_offset = 0, width = 9, limit = 511, next_code = r.block_mode ? 257 : 256;
    bool reset_pending = false;
    int64_t output_tally = 3, input_tally = 1, best_ratio = 0, next_check = 10000;
    r.out = {0x1F, 0x9D, static_cast<uint8_t>(r.maxbits | (r.block_mode ? 0x80 : 0))};
    auto write = [&](int code) {
        if (code < 0) {
            int n = (bit_offset + 7) / 8;
            r.out.insert(r.out.end(), group, group + n);
            output_tally += n;
            return;
        }
        for (int k = 0; k < width; ++k, ++bit_offset) {
            uint8_t bit = static_cast<uint8_t>(1 << (bit_offset % 8));
            group[bit_offset / 8] = static_cast<uint8_t>(
                (code >> k & 1) ? group[bit_offset / 8] | bit : group[bit_offset / 8] & ~bit);
        }
        // The byte holding the code's top bits has zeros above them.
        if (bit_offset % 8)
            group[bit_offset / 8] &= static_cast<uint8_t>((1 << (bit_offset % 8)) - 1);
        if (bit_offset == 8 * width) {
            r.out.insert(r.out.end(), group, group + width);
            output_tally += width;
            bit_offset = 0;
        }
        if (next_code > limit || reset_pending) {
            if (bit_offset > 0) {
                r.out.insert(r.out.end(), group, group + width);
                output_tally += width;
            }
            bit_offset = 0;
            if (reset_pending) {
                width = 9;
                limit = 511;
                reset_pending = false;
            } else {
                ++width;
                limit = width == r.maxbits ? ceiling : (1 << width) - 1;
            }
        }
    };
    if (in.empty()) return;
    int match = in[0];
    for (size_t pos = 1; pos < in.size(); ++pos) {
        int c = in[pos];
        input_tally += (c == '\n' && r.convert_lines) ? 2 : 1;
        int32_t key = (c << r.maxbits) + match;
        int i = (c << 4) ^ match;
        if (keys[i] == key) {
            match = codes[i];
            continue;
        }
        if (keys[i] >= 0) {
            int step = i == 0 ? 1 : slots - i;
            bool found = false;
            for (;;) {
                i -= step;
                if (i < 0) i += slots;
                if (keys[i] == key) {
                    found = true;
                    break;
                }
                if (keys[i] <= 0) break;
            }
            if (found) {
                match = codes[i];
                continue;
            }
        }
        write(match);
        match = c;
        if (next_code < ceiling) {
            codes[i] = next_code++;
            keys[i] = key;
            if (next_code == ceiling && r.fill_at < 0) r.fill_at = static_cast<long>(pos);
        } else if (input_tally >= next_check && r.block_mode) {
            next_check = input_tally + 10000;
            int64_t ratio = (input_tally * 256) / output_tally;
            if (ratio > best_ratio) {
                best_ratio = ratio;
            } else {
                ++r.resets;
                best_ratio = 0;
                std::fill(keys.begin(), keys.end(), -1);
                next_code = 257;
                reset_pending = true;
                write(256);
            }
        }
    }
    write(match);
    write(-1);
}

Bytes encoder_output(const Bytes& in, int maxbits, bool block_mode, bool convert_lines) {
    EncoderContext& e = memory_codec::encoder();
    encoder_start_run(e);
    return memory_codec::compress_with(
        e, in, {static_cast<int16_t>(maxbits), block_mode, false, convert_lines, 0}, buffer_edge);
}

void expect_same_stream(const Bytes& in, int maxbits, bool block_mode, bool convert_lines,
                        Reference* seen = nullptr) {
    Reference r{maxbits, block_mode, convert_lines, {}, 0, -1};
    reference_encode(r, in);
    Bytes got = encoder_output(in, maxbits, block_mode, convert_lines);
    ASSERT_EQ(got.size(), r.out.size()) << "bits " << maxbits << " block " << block_mode;
    size_t at = 0;
    while (at < got.size() && got[at] == r.out[at]) ++at;
    ASSERT_EQ(at, got.size()) << "first difference at byte " << at << ", bits " << maxbits
                              << " block " << block_mode;
    if (seen) *seen = r;
}

Bytes text(std::mt19937& rng, size_t n, const char* line_end = "\n") {
    static const char* words[] = {"the",     "of",  "frozen", "table", "chain",
                                  "segment", "and", "a",      "round"};
    Bytes out;
    while (out.size() < n) {
        for (int k = static_cast<int>(rng() % 6); k >= 0; --k) {
            for (const char* w = words[rng() % 9]; *w; ++w) out.push_back(static_cast<uint8_t>(*w));
            out.push_back(' ');
        }
        for (const char* e = line_end; *e; ++e) out.push_back(static_cast<uint8_t>(*e));
    }
    out.resize(n);
    return out;
}

Bytes noise(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// A run of zeros, then noise and text: the run's length moves the point where the dictionary
// becomes full; it is searched so that the fill lands `offset` bytes from the buffer's edge.
Bytes filled_at(int maxbits, bool block_mode, long offset, long* fill_at) {
    std::mt19937 rng(static_cast<unsigned>(maxbits * 100 + offset + 7));
    Bytes tail = noise(rng, 40000);
    Bytes more = text(rng, 60000);
    tail.insert(tail.end(), more.begin(), more.end());
    const long target = static_cast<long>(buffer_edge) + offset;
    auto fill_of = [&](long zeros) {
        Bytes in(static_cast<size_t>(zeros), 0);
        in.insert(in.end(), tail.begin(), tail.end());
        Reference r{maxbits, block_mode, false, {}, 0, -1};
        reference_encode(r, in);
        return std::make_pair(r.fill_at, in);
    };
    long lo = 0, hi = target;
    while (lo < hi) {
        long mid = (lo + hi) / 2;
        if (fill_of(mid).first < target)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (long z = lo > 16 ? lo - 16 : 0; z < lo + 16; ++z) {
        auto [at, in] = fill_of(z);
        if (at == target) {
            *fill_at = at;
            return in;
        }
    }
    *fill_at = -1;
    return {};
}

TEST(EncoderEdges, DictionaryFullOnEitherSideOfTheBufferEdge) {
    for (int maxbits : {10, 12}) {
        for (bool block_mode : {false, true}) {
            for (long offset : {-2L, -1L, 0L, 1L, 2L}) {
                long fill_at;
                Bytes in = filled_at(maxbits, block_mode, offset, &fill_at);
                ASSERT_EQ(fill_at, static_cast<long>(buffer_edge) + offset)
                    << "no input found for offset " << offset;
                expect_same_stream(in, maxbits, block_mode, false);
            }
        }
    }
}

TEST(EncoderEdges, ResetsFromTheFirstCheckThatCanMakeOne) {
    // Text, then noise: the check after the dictionary is full sets the ratio to beat, and the one
    // after it (the first that can reset) falls in the noise. Many cut points move that check
    // across codes and rounds.
    int resets = 0;
    for (int maxbits = 9; maxbits <= 12; ++maxbits) {
        for (int cut = 0; cut < 12; ++cut) {
            std::mt19937 rng(static_cast<unsigned>(maxbits * 31 + cut));
            Bytes in = text(rng, 30000 + static_cast<size_t>(cut) * 1733);
            Bytes tail = noise(rng, 40000);
            in.insert(in.end(), tail.begin(), tail.end());
            Reference seen{};
            expect_same_stream(in, maxbits, true, false, &seen);
            resets += seen.resets;
        }
    }
    EXPECT_GT(resets, 40);
}

TEST(EncoderEdges, RunsLongerThanASegmentAndParsesThatNeverMeet) {
    std::mt19937 rng(5);
    Bytes in;
    while (in.size() < 400000) {
        Bytes t = text(rng, 2000 + rng() % 5000);
        in.insert(in.end(), t.begin(), t.end());
        size_t run = 600 + rng() % 9000;
        uint8_t b = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0;
        for (size_t k = 0; k < run; ++k)
            in.push_back(rng() % 2 ? b : static_cast<uint8_t>("xyz"[k % 3]));
        in.insert(in.end(), run, 0);
    }
    for (int maxbits = 9; maxbits <= 12; ++maxbits)
        for (bool block_mode : {false, true}) expect_same_stream(in, maxbits, block_mode, false);
}

TEST(EncoderEdges, LineFeedsCountTwiceWhereverTheSegmentsCut) {
    // Short lines end on LF all over every segment; conversion mode counts each twice, which moves
    // every ratio check (and with it every reset).
    std::mt19937 rng(8);
    Bytes in;
    while (in.size() < 300000) {
        Bytes t = text(rng, 1 + rng() % 14);
        in.insert(in.end(), t.begin(), t.end());
        in.push_back('\n');
        if (rng() % 50 == 0) {
            Bytes n = noise(rng, 3000 + rng() % 20000);
            in.insert(in.end(), n.begin(), n.end());
        }
    }
    for (int maxbits = 9; maxbits <= 12; ++maxbits) {
        expect_same_stream(in, maxbits, true, true);
        expect_same_stream(in, maxbits, false, true);
    }
}

TEST(EncoderEdges, KeyZeroInSlotZeroAndWherePlacementsPushedIt) {
    // Byte 0 after byte 0 lands in the fixed table's slot 0 unless a string whose first slot is 0
    // (prefix 16c, byte c) came first; then it lies elsewhere, later strings can take its slot,
    // and each time it comes back every placement since it was lost is made at once.
    std::mt19937 rng(14);
    for (bool home0_first : {false, true}) {
        Bytes in;
        if (home0_first) in = {0x10, 0x01, 0x20, 0x02};
        while (in.size() < 200000) {
            uint32_t x = rng() % 10, c = 1 + rng() % 15;
            if (x < 3)
                in.push_back(0);
            else if (x < 5 && home0_first)
                in.insert(in.end(), {static_cast<uint8_t>(c * 16), static_cast<uint8_t>(c)});
            else
                in.push_back(static_cast<uint8_t>(x < 7 ? c : rng()));
        }
        for (int maxbits : {9, 12})
            for (bool block_mode : {false, true})
                expect_same_stream(in, maxbits, block_mode, false);
    }
}

}  // namespace
