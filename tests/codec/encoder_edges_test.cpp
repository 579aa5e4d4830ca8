// Whole streams from the encoder against a plain byte-at-a-time encoder written here from the
// stream's rules (the 5003-slot table with its probe and key 0, the width schedule, groups, the
// ratio checks), on inputs that put the encoder's phase changes where they are hardest to get
// right: the dictionary filling up on either side of the 128 KiB input buffer's edge, a reset at
// the first check that can make one, runs much longer than a parse segment, line feeds counted
// twice in conversion mode all over the segments, and every width.
#include "lzw/stream/code_stream.h"
#include "lzw/encode/encoder.h"
#include "lzw/stream/stream_header.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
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
    int key0_lost = 0;  // placements that took the slot holding key 0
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
            if (keys[i] == 0) ++r.key0_lost;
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

Bytes encoder_output(const Bytes& in, int maxbits, bool block_mode, bool convert_lines,
                     size_t piece) {
    EncoderContext& e = memory_codec::encoder();
    encoder_start_run(e);
    return memory_codec::compress_with(
        e, in, {static_cast<int16_t>(maxbits), block_mode, false, convert_lines, 0}, piece);
}

void expect_same_stream(const Bytes& in, int maxbits, bool block_mode, bool convert_lines,
                        Reference* seen = nullptr, size_t piece = buffer_edge) {
    Reference r{maxbits, block_mode, convert_lines, {}, 0, -1};
    reference_encode(r, in);
    Bytes got = encoder_output(in, maxbits, block_mode, convert_lines, piece);
    ASSERT_EQ(got.size(), r.out.size())
        << "bits " << maxbits << " block " << block_mode << " pieces of " << piece;
    size_t at = 0;
    while (at < got.size() && got[at] == r.out[at]) ++at;
    ASSERT_EQ(at, got.size()) << "first difference at byte " << at << ", bits " << maxbits
                              << " block " << block_mode << " pieces of " << piece;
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

// A context in storage of any content (the C interface's allocation) is made ready by
// encoder_start_run: its string table is cleared at the first stream, though a zeroed context's is
// left as it is. Both give the reference stream, stream after stream.
TEST(EncoderEdges, ContextOfAnyContentGivesTheStreamOfAZeroedOne) {
    std::mt19937 rng(21);
    Bytes in = text(rng, 70000);
    Bytes tail = noise(rng, 9000);
    in.insert(in.end(), tail.begin(), tail.end());
    const EncoderSettings settings = {12, true, false, false, 0};
    auto zeroed = std::make_unique<EncoderContext>();
    const Bytes want = memory_codec::compress_with(*zeroed, in, settings);
    Reference r{12, true, false, {}, 0, -1};
    reference_encode(r, in);
    ASSERT_EQ(want, r.out);

    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, Free> storage(
        std::aligned_alloc(alignof(EncoderContext), sizeof(EncoderContext)));
    ASSERT_NE(storage, nullptr);
    std::memset(storage.get(), 0x5A, sizeof(EncoderContext));
    EncoderContext& e = *static_cast<EncoderContext*>(storage.get());
    // Any content, the table's mark of being written included.
    e.tables.strings.written = false;
    encoder_start_run(e);
    for (int stream = 0; stream < 2; ++stream)
        EXPECT_EQ(memory_codec::compress_with(e, in, settings), want) << "stream " << stream;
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

// Runs of one byte, each of a length drawn from `lengths`, among stretches of text of up to
// `text_max` bytes (none when 0). Each run's byte is one of `bytes`.
Bytes runs_among_text(std::mt19937& rng, size_t n, std::initializer_list<size_t> lengths,
                      std::initializer_list<uint8_t> bytes, size_t text_max) {
    const std::vector<size_t> length(lengths);
    const std::vector<uint8_t> byte(bytes);
    Bytes out;
    while (out.size() < n) {
        if (text_max) {
            Bytes t = text(rng, 1 + rng() % text_max);
            out.insert(out.end(), t.begin(), t.end());
        }
        size_t run = length[rng() % length.size()];
        // Some lengths a few bytes either side of the listed ones.
        if (rng() % 2) {
            size_t shift = rng() % 5;
            run = run + shift > 2 ? run + shift - 2 : 1;
        }
        out.insert(out.end(), run, byte[rng() % byte.size()]);
    }
    return out;
}

Bytes zeros_then(size_t zeros, const Bytes& rest) {
    Bytes out(rest);
    out.insert(out.begin(), zeros, 0);
    return out;
}

TEST(EncoderEdges, RunsOfOneByteInEveryPhaseAndPiece) {
    // Runs stop one byte before, at and after the end of the longest run string, of the 2048-byte
    // rounds and of the 32 KiB slices, and begin and end inside codes. The run strings are short
    // while the dictionary fills and about 3840 long once 12 bits have filled it with zeros
    // alone; pieces of 1 and 7 bytes cut every run. Each case says what it must have met.
    std::mt19937 rng(25);
    const size_t edge = buffer_edge;
    const std::initializer_list<size_t> around_rounds = {
        1, 2, 7, 8, 9, 16, 17, 63, 64, 65, 300, 2047, 2048, 2049, 4096, 32767, 32768, 32769};
    const Bytes mixed = runs_among_text(rng, 700000, around_rounds, {0, 0, 0xFF, ' ', 'e'}, 300);
    const Bytes short_runs =
        runs_among_text(rng, 30000, {1, 2, 3, 7, 8, 9, 15, 16, 17, 30, 64}, {0, 'a'}, 40);
    // After 7.4 MB of zeros the dictionary is nothing but the run strings of 0, the longest 3841
    // bytes with -C (3840 in block mode): runs around that length and its multiples.
    const Bytes long_strings = zeros_then(
        7400000,
        runs_among_text(rng, 400000, {3838, 3839, 3840, 3841, 7679, 7680, 7681, 11523}, {0}, 200));
    // Line feeds count twice in conversion mode, so the ratio checks move within LF runs.
    Bytes lf_runs = text(rng, 60000);
    Bytes more = runs_among_text(rng, 800000, {9, 100, 2047, 5000, 20000}, {'\n', 0}, 2000);
    lf_runs.insert(lf_runs.end(), more.begin(), more.end());
    // The string whose first slot of the fixed table is 0 comes first, so key 0 lands elsewhere
    // and later strings take its slot, in the middle of runs of zeros too.
    Bytes key0_moves = {0x10, 0x01, 0x20, 0x02};
    while (key0_moves.size() < 300000) {
        uint32_t c = 1 + rng() % 15;
        if (rng() % 3 == 0)
            key0_moves.insert(key0_moves.end(),
                              {static_cast<uint8_t>(c * 16), static_cast<uint8_t>(c)});
        key0_moves.insert(key0_moves.end(), 1 + rng() % 40, 0);
        key0_moves.push_back(static_cast<uint8_t>(rng()));
    }
    struct Case {
        const char* name;
        const Bytes& input;
        int maxbits;
        bool block_mode;
        bool convert_lines;
        std::vector<size_t> pieces;
        int least_resets;     // resets the input must cause
        int least_key0_lost;  // times key 0 must lose its slot
        bool fills;           // the dictionary must become full
    };
    const Case cases[] = {
        {"mixed", mixed, 12, true, false, {1, 7, 4096, edge}, 1, 0, true},
        {"mixed -C", mixed, 12, false, false, {7, edge}, 0, 0, true},
        {"mixed -b 9", mixed, 9, true, false, {7, 4096, edge}, 10, 0, true},
        {"mixed -b 11", mixed, 11, true, false, {edge}, 2, 0, true},
        {"short runs", short_runs, 12, true, false, {1, 7, edge}, 0, 0, false},
        {"long run strings -C", long_strings, 12, false, false, {4096, edge}, 0, 0, true},
        {"long run strings", long_strings, 12, true, false, {edge}, 1, 0, true},
        {"line feeds -a", lf_runs, 12, true, true, {7, edge}, 3, 0, true},
        {"line feeds -a -b 9", lf_runs, 9, true, true, {4096}, 20, 0, true},
        {"key 0 moves", key0_moves, 12, true, false, {1, edge}, 0, 5, true},
        {"key 0 moves -b 9", key0_moves, 9, false, false, {7}, 0, 3, true},
    };
    for (const Case& c : cases) {
        for (size_t piece : c.pieces) {
            SCOPED_TRACE(c.name);
            Reference seen{};
            expect_same_stream(c.input, c.maxbits, c.block_mode, c.convert_lines, &seen, piece);
            EXPECT_GE(seen.resets, c.least_resets);
            EXPECT_GE(seen.key0_lost, c.least_key0_lost);
            EXPECT_EQ(seen.fill_at >= 0, c.fills);
        }
    }
}

}  // namespace
