// The threaded expansion against the single decoder, built and run under ThreadSanitizer: every
// stream, sound, cut or damaged, at every chunk size and read size, must come out with the same
// bytes, the same end (done or damaged) and the same reader state at that end. A data race between
// the workers and the main thread is reported by the sanitizer and fails the run.
#include "lzw/decode/decoder.h"
#include "lzw/encode/parallel_compress.h"
#include "lzw/decode/parallel_expand.h"
#include "lzw/decode/segment_scan.h"
#include "lzw/stream/stream_end.h"
#include "tests/support/parallel_check.h"
#include "tests/support/sample_data.h"
#include "tests/codec/memory_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using memory_codec::Bytes;

using Result = ExpansionSeen;

Result serial(const Bytes& code, int maxbits) {
    return expand_serially(code, maxbits);
}

Result threaded(ParallelExpander* px, const Bytes& code, int maxbits, size_t piece) {
    return expand_in_parallel(px, code, maxbits, piece);
}

DecoderContext& serial_decoder() {
    static std::unique_ptr<DecoderContext> d(new DecoderContext());
    return *d;
}

// Code data without its header.
Bytes code_data(const std::string& input, int maxbits, bool block_mode = true) {
    const Bytes stream =
        memory_codec::compress(Bytes(input.begin(), input.end()), maxbits, block_mode);
    return Bytes(stream.begin() + 3, stream.end());
}

void expect_same(const Result& want, const Result& got, const std::string& what) {
    const char* difference = expansion_difference(want, got);
    EXPECT_EQ(difference, nullptr) << what << ": " << difference;
}

struct Engine {
    size_t chunk;
    ParallelExpander* px;
};

// Small chunks make many joins (and chunks with no start at all), the default few.
std::vector<Engine> engines() {
    std::vector<Engine> all;
    for (size_t chunk : {size_t{4096}, size_t{40000}, size_t{0}})
        all.push_back({chunk, parallel_expander_start(4, chunk)});
    return all;
}

void stop(std::vector<Engine>& all) {
    for (Engine& e : all) parallel_expander_stop(e.px);
}

// Every engine with reads of both sizes and with its workers reading at offsets, or (few) each
// engine with one of these in turn.
void expect_all_same(std::vector<Engine>& all, const Bytes& code, int maxbits,
                     const std::string& what, bool few = false, bool block_mode = true) {
    const Result want = expand_serially(code, maxbits, block_mode);
    size_t turn = 0;
    for (Engine& e : all)
        for (size_t piece : {size_t{1000}, size_t{1} << 17, size_t{0}}) {
            if (few && turn++ % 3 != 0) continue;
            const Result got = expand_in_parallel(e.px, code, maxbits, piece, block_mode);
            expect_same(
                want, got,
                what + " chunk " + std::to_string(e.chunk) + " piece " + std::to_string(piece));
        }
}

// Segment starts of sound code data, as the single decoder meets them.
std::vector<size_t> true_starts(const Bytes& code, int maxbits) {
    DecoderContext& d = serial_decoder();
    decoder_start_run(d);
    decoder_begin_stream(d, true, maxbits, true);
    std::vector<size_t> starts = {0};
    const uint8_t* next = code.data();
    const uint8_t* const end = code.data() + code.size();
    while (next < end) {
        const uint8_t* piece_end = next + std::min<size_t>(64, static_cast<size_t>(end - next));
        CodecResult step;
        do {
            step = decoder_step(d, &next, piece_end, piece_end == end);
            const uint8_t* data;
            decoder_output_taken(d, decoder_output(d, &data));
        } while (step == codec_needs_room);
        if (d.segment_input != starts.back())
            starts.push_back(static_cast<size_t>(d.segment_input));
        if (step != codec_needs_input) break;
    }
    return starts;
}

TEST(ParallelExpand, SoundStreamsAtEveryWidthComeOutAsTheSingleDecoderMakesThem) {
    std::vector<Engine> all = engines();
    const struct {
        const char* name;
        std::string input;
        int maxbits;
    } cases[] = {
        {"text 9", text_like(600000, 1), 9},
        {"text 12", text_like(1500000, 2), 12},
        {"mix 12", text_random_mix(1200000, 3), 12},
        {"binary 13", binary_like(1500000, 4), 13},
        {"text 16", text_like(3000000, 5), 16},
        {"runs 12", nul_runs(2000000, 6), 12},
        // More output than a chunk keeps, past its window: the main thread decodes on from the
        // chunk's last start.
        {"long runs 12", nul_runs(7000000, 7), 12},
        {"empty", "", 12},
        {"one byte", "A", 12},
    };
    for (const auto& c : cases)
        expect_all_same(all, code_data(c.input, c.maxbits), c.maxbits, c.name);
    stop(all);
}

TEST(ParallelExpand, CutAndDamagedStreamsEndAsTheSingleDecoderEndsThem) {
    std::vector<Engine> all = engines();
    std::mt19937 rng(7);
    int one_byte_ends = 0;
    for (int maxbits : {9, 12, 16}) {
        const Bytes code = code_data(text_random_mix(maxbits == 16 ? 1500000 : 700000, 8), maxbits);
        const std::vector<size_t> starts = true_starts(code, maxbits);
        ASSERT_GT(starts.size(), 3u) << maxbits;
        const std::string w = std::to_string(maxbits) + " bits: ";
        // Cut anywhere, and right at a segment start and one byte past it (a last read of one
        // byte takes its upper bits from the reset group before).
        std::vector<size_t> cuts = {code.size() / 3, code.size() - 1};
        for (size_t k = 1; k < starts.size(); k += starts.size() / 3 + 1) {
            cuts.push_back(starts[k]);
            cuts.push_back(starts[k] + 1);
        }
        for (size_t cut : cuts)
            expect_all_same(all, Bytes(code.begin(), code.begin() + static_cast<ptrdiff_t>(cut)),
                            maxbits, w + "cut at " + std::to_string(cut), true);
        // A stream cut one byte past a start where a fresh decoder begins: the chunk before
        // reaches that start with its input's last byte (it looks a chunk past its end), and the
        // one-byte read after it must meet the reset group's bytes.
        for (size_t k = 1; k < starts.size(); ++k) {
            const size_t s = starts[k];
            if (s % 2 != 0 || s / 2 <= starts[k - 1] || s / 2 < 4096) continue;
            ParallelExpander* px = parallel_expander_start(2, s / 2);
            const Bytes cut(code.begin(), code.begin() + static_cast<ptrdiff_t>(s + 1));
            expect_same(serial(cut, maxbits), threaded(px, cut, maxbits, 1000),
                        w + "one byte past " + std::to_string(s));
            parallel_expander_stop(px);
            ++one_byte_ends;
            break;
        }
        // Bytes changed at random places, alone and in threes; a reset group's among them.
        for (int round = 0; round < 6; ++round) {
            Bytes damaged = code;
            for (int k = 0; k < (round % 2 == 0 ? 1 : 3); ++k)
                damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (round == 4) damaged[starts[2] - 1] ^= 0x01;
            // A segment whose first code is no byte value: the single decoder expands it from the
            // segment before.
            if (round == 5) damaged[starts[3] + 1] |= 0x01;
            expect_all_same(all, damaged, maxbits, w + "damage round " + std::to_string(round),
                            true);
        }
    }
    EXPECT_GT(one_byte_ends, 0);
    stop(all);
}

// Streams without resets are split once their dictionary is full: every code of a chunk is
// expanded from the same tables, so a chunk may start at any group.
TEST(ParallelExpand, StreamsWithoutResetsComeOutAsTheSingleDecoderMakesThem) {
    std::vector<Engine> all = engines();
    std::mt19937 rng(17);
    for (int maxbits : {9, 10, 12, 16}) {
        const Bytes code =
            code_data(text_like(maxbits == 16 ? 1500000 : 700000, 18), maxbits, false);
        const std::string w = std::to_string(maxbits) + " bits -C: ";
        expect_all_same(all, code, maxbits, w + "sound", false, false);
        for (size_t cut : {code.size() / 2, code.size() / 2 + 1, size_t{100}})
            expect_all_same(all, Bytes(code.begin(), code.begin() + static_cast<ptrdiff_t>(cut)),
                            maxbits, w + "cut at " + std::to_string(cut), true, false);
        for (int round = 0; round < 3; ++round) {
            Bytes damaged = code;
            for (int k = 0; k <= round; ++k)
                damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            expect_all_same(all, damaged, maxbits, w + "damage round " + std::to_string(round),
                            true, false);
        }
    }
    // Chunks of one group each: a stream cut one byte past any group ends with a chunk of one
    // byte, whose one-byte read meets the group before; read at offsets, one cut at a group's end
    // leaves a last chunk of nothing but that group.
    {
        ParallelExpander* px = parallel_expander_start(3, 12);
        const Bytes code = code_data(text_like(60000, 20), 12, false);
        for (size_t cut = code.size() / 2; cut < code.size() / 2 + 12; ++cut) {
            const Bytes part(code.begin(), code.begin() + static_cast<ptrdiff_t>(cut));
            for (size_t piece : {size_t{1000}, size_t{0}})
                expect_same(expand_serially(part, 12, false),
                            expand_in_parallel(px, part, 12, piece, false),
                            "-C chunks of one group, cut at " + std::to_string(cut));
        }
        parallel_expander_stop(px);
    }
    // Runs expand to more than a chunk keeps: the main thread expands those chunks itself.
    expect_all_same(all, code_data(nul_runs(3000000, 19), 12, false), 12, "runs -C", false, false);
    stop(all);
}

// A false segment start that decodes cleanly: in a full dictionary every code but the reset is
// valid, so bytes that read as a reset group off the true grid, followed by a copy of a real
// segment's opening, pass any look at them, while the true chain reads them as ordinary codes.
TEST(ParallelExpand, AFalseStartThatDecodesCleanlyIsNotTaken) {
    const int maxbits = 12;
    const Bytes code = code_data(text_like(3000000, 9), maxbits);
    const std::vector<size_t> starts = true_starts(code, maxbits);
    const size_t chunk = 65536;
    const size_t fill = segment_fill_bytes(maxbits);
    const size_t wide_from = 288 + 640 + 1408;  // where the 12-bit groups begin in a segment
    const size_t copied = 3000;
    // A chunk boundary inside a segment, past its dictionary's filling, whose chunk also holds
    // the next true start (with what is put in): only there does the chain look at the chunk.
    size_t segment = 0, boundary = 0;
    for (size_t k = 0; k + 1 < starts.size() && boundary == 0; ++k)
        for (size_t t = (starts[k] / chunk + 1) * chunk; t + 100 < starts[k + 1]; t += chunk)
            if (t >= starts[k] + fill + 24 && starts[k + 1] + copied + 100 < t + chunk) {
                segment = k;
                boundary = t;
                break;
            }
    const size_t grid = starts[segment] + wide_from;
    const size_t at = grid + (boundary - grid + 11) / 12 * 12;
    // The fake reset group: seven codes, then the reset at the last place.
    Bytes fake(12, 0);
    for (int place = 0; place < 8; ++place) {
        const uint32_t value = place == 7 ? 256 : 65 + place;
        const int bit = place * 12;
        fake[bit / 8] |= static_cast<uint8_t>(value << (bit % 8));
        fake[bit / 8 + 1] |= static_cast<uint8_t>(value >> (8 - bit % 8));
    }
    // Filler in front so that the fake group lies off the true grid, chosen so that the true grid
    // meets no reset code in what is put in.
    Bytes crafted;
    size_t fake_start = 0;
    for (size_t filler = 1; filler < 12 && fake_start == 0; ++filler) {
        for (uint8_t fill_byte : {0x55, 0x33, 0x77}) {
            Bytes blob(filler, fill_byte);
            blob.insert(blob.end(), fake.begin(), fake.end());
            blob.insert(blob.end(), code.begin(), code.begin() + copied);
            blob.resize((blob.size() + 11) / 12 * 12, fill_byte);
            bool reset_on_grid = false;
            for (size_t g = 0; g < blob.size() && !reset_on_grid; g += 12)
                for (int place = 0; place < 8; ++place) {
                    const int bit = place * 12;
                    const uint32_t v =
                        (blob[g + bit / 8] | blob[g + bit / 8 + 1] << 8) >> (bit % 8);
                    reset_on_grid = reset_on_grid || (v & 0xFFF) == 256;
                }
            if (reset_on_grid) continue;
            crafted.assign(code.begin(), code.begin() + static_cast<ptrdiff_t>(at));
            crafted.insert(crafted.end(), blob.begin(), blob.end());
            crafted.insert(crafted.end(), code.begin() + static_cast<ptrdiff_t>(at), code.end());
            fake_start = at + filler + 12;
            break;
        }
    }
    ASSERT_NE(fake_start, 0u);
    // The fixture does what it is for: the scan takes the false start, and the stream is sound.
    const SegmentScan scan =
        find_segment_start(crafted.data(), crafted.size(), boundary, true, maxbits);
    ASSERT_EQ(scan.verdict, scan_found);
    ASSERT_EQ(scan.offset, fake_start);
    const Result want = serial(crafted, maxbits);
    ASSERT_EQ(want.result, codec_done);
    ParallelExpander* px = parallel_expander_start(4, chunk);
    for (size_t piece : {size_t{1000}, size_t{1} << 17, size_t{0}})
        expect_same(want, threaded(px, crafted, maxbits, piece), "piece " + std::to_string(piece));
    parallel_expander_stop(px);
}

// Workers reading at offsets may see a file that shrinks while it is read: a chunk read later
// finds the input ending before the end an earlier chunk saw. Nothing past either view may be
// used, and the work stops as damaged after a part of the true output.
struct Shrinking {
    const Bytes* code;
    size_t later_size;  // the size that reads at offsets past 0 see
    Bytes* out;
};

size_t give_none(void*, const uint8_t**) {
    return 0;
}

size_t give_shrinking(void* user, uint64_t offset, uint8_t* dst, size_t n) {
    const Shrinking& s = *static_cast<Shrinking*>(user);
    const size_t size = offset == 0 ? s.code->size() : s.later_size;
    if (offset >= size) return 0;
    n = std::min<size_t>(n, size - offset);
    std::memcpy(dst, s.code->data() + offset, n);
    return n;
}

bool take_shrinking(void* user, const uint8_t* data, size_t n) {
    static_cast<Shrinking*>(user)->out->insert(static_cast<Shrinking*>(user)->out->end(), data,
                                               data + n);
    return true;
}

TEST(ParallelExpand, AnInputThatShrinksWhileReadStopsAsDamaged) {
    const int maxbits = 12;
    const Bytes code = code_data(text_like(1500000, 21), maxbits);
    const Result whole = serial(code, maxbits);
    const size_t chunk = 40000;
    ParallelExpander* px = parallel_expander_start(3, chunk);
    // The first chunk sees the input go on past its end; the second sees it end inside the
    // bytes the two share, or inside its own.
    for (size_t later : {chunk + 100, chunk + chunk / 2}) {
        Bytes out;
        Shrinking source = {&code, later, &out};
        const ParallelIo io = {give_none, take_shrinking, &source, give_shrinking};
        StreamParams params = {maxbits, flag_block_mode, 0};
        set_code_ceiling(params);
        const CodeReader fresh = {};
        const ParallelOutcome o = parallel_expand(px, params, fresh, io);
        EXPECT_EQ(o.result, codec_damaged) << later;
        ASSERT_LE(out.size(), whole.out.size()) << later;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.out.begin())) << later;
    }
    parallel_expander_stop(px);
}

}  // namespace

namespace {

struct Source {
    const Bytes* in;
    size_t at;
    Bytes* out;
};

size_t give(void* user, const uint8_t** data) {
    Source& s = *static_cast<Source*>(user);
    const size_t n = std::min<size_t>(70000, s.in->size() - s.at);
    *data = s.in->data() + s.at;
    s.at += n;
    return n;
}

size_t give_at(void* user, uint64_t offset, uint8_t* dst, size_t n) {
    const Bytes& in = *static_cast<Source*>(user)->in;
    if (offset >= in.size()) return 0;
    n = std::min<size_t>(n, in.size() - static_cast<size_t>(offset));
    std::memcpy(dst, in.data() + offset, n);
    return n;
}

bool take(void* user, const uint8_t* data, size_t n) {
    static_cast<Source*>(user)->out->insert(static_cast<Source*>(user)->out->end(), data, data + n);
    return true;
}

// The input read in pieces by the main thread, or at offsets by the workers.
Result stream_of(ParallelCompressor* pc, const std::string& input, int maxbits, bool at_offsets) {
    const Bytes in(input.begin(), input.end());
    Result r = {{}, codec_done, false, 0};
    Source source = {&in, 0, &r.out};
    const ParallelIo io = {give, take, &source, at_offsets ? give_at : nullptr};
    const CompressOutcome o =
        parallel_compress(pc, {static_cast<int16_t>(maxbits), true, false, false, 0}, io);
    EXPECT_TRUE(o.written);
    // The counts a single encoder keeps: its input count, and every byte written.
    memory_codec::compress(in, maxbits, true);
    EXPECT_EQ(o.input_tally, memory_codec::encoder().input_tally);
    EXPECT_EQ(o.output_tally, static_cast<int64_t>(r.out.size()));
    return r;
}

// Pieces of every size end in every shape of last group (short by each count of codes, whole,
// right after a width step), and each shape must take its reset code so that the single decoder
// reads on into the next piece; the stream must depend neither on the thread count nor on how the
// input is read (an input of whole pieces read at offsets ends with no empty piece after them).
TEST(ParallelCompress, PiecesJoinIntoOneStreamThatTheSingleDecoderExpands) {
    const std::string text = text_like(400000, 11), mix = text_random_mix(300000, 12),
                      runs = nul_runs(300000, 13);
    for (size_t piece : {size_t{997}, size_t{1000}, size_t{4099}, size_t{65536}}) {
        const struct {
            const char* name;
            std::string input;
        } inputs[] = {
            {"text", text},    {"mix", mix},  {"runs", runs},
            {"one byte", "A"}, {"empty", ""}, {"three whole pieces", text_like(3 * piece, 14)},
        };
        ParallelCompressor* one = parallel_compressor_start(1, piece);
        ParallelCompressor* three = parallel_compressor_start(3, piece);
        for (int maxbits : {9, 12, 13, 16})
            for (const auto& c : inputs) {
                const std::string what = std::string(c.name) + " piece " + std::to_string(piece) +
                                         " bits " + std::to_string(maxbits);
                const Result a = stream_of(one, c.input, maxbits, false);
                EXPECT_TRUE(a.out == stream_of(three, c.input, maxbits, false).out) << what;
                EXPECT_TRUE(a.out == stream_of(three, c.input, maxbits, true).out) << what;
                const memory_codec::Expanded back = memory_codec::expand(a.out);
                EXPECT_EQ(back.result, codec_done) << what;
                EXPECT_TRUE(back.bytes == Bytes(c.input.begin(), c.input.end())) << what;
            }
        parallel_compressor_stop(one);
        parallel_compressor_stop(three);
    }
}

}  // namespace
