// The calls a program uses for a whole stream at once, the bound on a stream's size, contexts in
// the caller's memory, the settings record in its old and new layouts, and the version.
#include "morvek.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string compress(const std::string& data, const morvek_encoder_settings* s, int maxbits = 12) {
    std::vector<char> room(morvek_compress_bound(data.size(), maxbits));
    size_t written = 0;
    EXPECT_EQ(morvek_compress(room.data(), room.size(), &written, data.data(), data.size(), s),
              MORVEK_DONE);
    return std::string(room.data(), written);
}

morvek_encoder_settings settings_of(int maxbits, bool block_mode) {
    morvek_encoder_settings s;
    morvek_encoder_defaults(&s);
    s.maxbits = maxbits;
    s.block_mode = block_mode;
    return s;
}

}  // namespace

TEST(ApiWholeStream, OneCallGivesTheCommandsStreamAndItsExpansion) {
    for (const std::string& data :
         {std::string(), std::string("A"), text_random_mix(200000, 21), random_bytes(50000, 22)}) {
        SCOPED_TRACE(data.size());
        const std::string want = run_morvek({}, data).out;
        const std::string stream = compress(data, nullptr);
        ASSERT_TRUE(stream == want);
        unsigned long long size = 1;
        EXPECT_EQ(morvek_decompressed_size(stream.data(), stream.size(), &size), MORVEK_DONE);
        EXPECT_EQ(size, data.size());
        std::vector<char> back(data.size());
        size_t written = 1;
        EXPECT_EQ(
            morvek_decompress(back.data(), back.size(), &written, stream.data(), stream.size()),
            MORVEK_DONE);
        EXPECT_TRUE(std::string(back.data(), written) == data);
        if (data.empty()) continue;
        // One byte short on either side: as much as fits, and the result says room was short.
        std::vector<char> short_room(stream.size() - 1);
        EXPECT_EQ(morvek_compress(short_room.data(), short_room.size(), &written, data.data(),
                                  data.size(), nullptr),
                  MORVEK_NEEDS_ROOM);
        EXPECT_EQ(written, stream.size() - 1);
        EXPECT_EQ(
            morvek_decompress(back.data(), data.size() - 1, &written, stream.data(), stream.size()),
            MORVEK_NEEDS_ROOM);
        EXPECT_EQ(written, data.size() - 1);
    }
    // The results that are no stream's, from the one-shot calls too.
    unsigned long long size;
    size_t written;
    char room[16];
    EXPECT_EQ(morvek_decompressed_size("plain", 5, &size), MORVEK_NOT_COMPRESSED);
    EXPECT_EQ(morvek_decompress(room, sizeof room, &written, "\x1f\x9d\x91", 3), MORVEK_TOO_WIDE);
    EXPECT_EQ(morvek_decompress(room, sizeof room, &written, "\x1f\x9d\x8c\x41\x58\x0a\x04", 7),
              MORVEK_DAMAGED);
    EXPECT_EQ(std::string(room, written), "AAA");
    EXPECT_EQ(morvek_decompress(room, sizeof room, nullptr, "\x1f\x9d\x8c", 3),
              MORVEK_BAD_PARAMETERS);
    morvek_encoder_settings wide = settings_of(17, true);
    EXPECT_EQ(morvek_compress(room, sizeof room, &written, "a", 1, &wide), MORVEK_BAD_PARAMETERS);
}

namespace {

// Each pair of byte values at most once, nearly all of them (a, b, a, c, ... for each a, so the
// pairs (a, b) and (b, a) both come), then noise: while the pairs last no string of two bytes
// comes twice, so every code stands for a single byte.
std::string pairs_then_noise() {
    std::string s;
    for (int first = 0; first < 256; ++first) {
        s += static_cast<char>(first);
        for (int second = first + 1; second < 256; ++second) {
            s += static_cast<char>(first);
            s += static_cast<char>(second);
        }
    }
    return s + random_bytes(200000, 23);
}

}  // namespace

TEST(ApiWholeStream, TheBoundHoldsForInputThatDoesNotCompress) {
    // Codes standing for one byte each are the worst case, and noise is close to it, with block
    // mode resetting often. 0 bytes still have a header, and any width outside 9-16 has no bound.
    const std::string data = pairs_then_noise();
    for (int bits = 9; bits <= 16; ++bits) {
        for (bool block_mode : {true, false}) {
            for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}, data.size()}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, block mode " << block_mode
                                                << ", " << size << " bytes");
                const morvek_encoder_settings s = settings_of(bits, block_mode);
                const size_t bound = morvek_compress_bound(size, bits);
                std::vector<char> room(bound);
                size_t written = 0;
                ASSERT_EQ(
                    morvek_compress(room.data(), room.size(), &written, data.data(), size, &s),
                    MORVEK_DONE);
                EXPECT_LE(written, bound);
            }
        }
    }
    EXPECT_EQ(morvek_compress_bound(10, 8), 0u);
    EXPECT_EQ(morvek_compress_bound(10, 17), 0u);
    EXPECT_EQ(morvek_compress_bound(SIZE_MAX, 16), 0u);
    EXPECT_GE(morvek_compress_bound(SIZE_MAX / 4, 9), SIZE_MAX / 4);
}

namespace {

// Gives blocks one byte past malloc's, so that the library must align the context itself, and
// counts what is out.
struct CountingAllocator {
    int out = 0;
    int calls = 0;
    bool refuse = false;
};

void* give(void* opaque, size_t size) {
    auto* a = static_cast<CountingAllocator*>(opaque);
    ++a->calls;
    if (a->refuse) return nullptr;
    char* block = static_cast<char*>(std::malloc(size + 1));
    if (block == nullptr) return nullptr;
    ++a->out;
    return block + 1;
}

void take_back(void* opaque, void* block) {
    --static_cast<CountingAllocator*>(opaque)->out;
    std::free(static_cast<char*>(block) - 1);
}

}  // namespace

TEST(ApiWholeStream, ContextsLiveInTheCallersMemory) {
    CountingAllocator counts;
    const morvek_allocator allocator = {give, take_back, &counts};
    morvek_encoder* e = morvek_encoder_create_with(&allocator);
    morvek_decoder* d = morvek_decoder_create_with(&allocator);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(counts.out, 2);
    const std::string data = text_random_mix(100000, 24);
    const std::string want = run_morvek({"-b16"}, data).out;
    morvek_encoder_settings s = settings_of(16, true);
    ASSERT_EQ(morvek_encode_begin(e, &s), MORVEK_DONE);
    std::vector<char> room(want.size() + 16), back(data.size());
    morvek_input in = {data.data(), data.size(), 0, 1};
    morvek_output o = {room.data(), room.size(), 0};
    ASSERT_EQ(morvek_encode(e, &in, &o), MORVEK_DONE);
    EXPECT_TRUE(std::string(room.data(), o.pos) == want);
    ASSERT_EQ(morvek_decode_begin(d, 0, 0, 0), MORVEK_DONE);
    morvek_input win = {room.data(), o.pos, 0, 1};
    morvek_output bo = {back.data(), back.size(), 0};
    ASSERT_EQ(morvek_decode(d, &win, &bo), MORVEK_DONE);
    EXPECT_TRUE(std::string(back.data(), bo.pos) == data);
    morvek_encoder_free(e);
    morvek_decoder_free(d);
    EXPECT_EQ(counts.out, 0);
    // An allocator that gives nothing, or one without a free, makes no context.
    counts.refuse = true;
    EXPECT_EQ(morvek_encoder_create_with(&allocator), nullptr);
    EXPECT_EQ(morvek_decoder_create_with(&allocator), nullptr);
    counts.refuse = false;
    const morvek_allocator no_free = {give, nullptr, &counts};
    const int calls = counts.calls;
    EXPECT_EQ(morvek_encoder_create_with(&no_free), nullptr);
    EXPECT_EQ(counts.calls, calls);
    EXPECT_EQ(counts.out, 0);
}

TEST(ApiWholeStream, SettingsRecordsOfEitherLayoutAreReadRight) {
    // The record as programs built before the size field pass it: maxbits first.
    struct BeforeSize {
        int maxbits, block_mode, no_header, line_feeds_twice;
        unsigned char saved_char;
    };
    const std::string data = text_like(30000, 25) + "\n\n\n";
    const struct {
        std::vector<std::string> args;
        BeforeSize old;
    } cases[] = {{{}, {12, 1, 0, 0, 0}},
                 {{"-b10", "-C"}, {10, 0, 0, 0, 0}},
                 {{"-b14", "-n"}, {14, 1, 1, 0, 0}},
                 {{"-a", "-b9"}, {9, 1, 0, 1, 0}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.args));
        const std::string& input = data;
        // In filter mode -a changes only the counting of line feeds.
        const std::string want = run_morvek(k.args, input).out;
        EXPECT_TRUE(compress(input, reinterpret_cast<const morvek_encoder_settings*>(&k.old),
                             k.old.maxbits) == want);
        // The new layout, with its size, and zeroed with the fields set by name (size 0).
        morvek_encoder_settings s;
        morvek_encoder_defaults(&s);
        EXPECT_EQ(s.size, sizeof s);
        s.maxbits = k.old.maxbits;
        s.block_mode = k.old.block_mode;
        s.no_header = k.old.no_header;
        s.line_feeds_twice = k.old.line_feeds_twice;
        EXPECT_TRUE(compress(input, &s, s.maxbits) == want);
        morvek_encoder_settings zeroed = {};
        zeroed.maxbits = k.old.maxbits;
        zeroed.block_mode = k.old.block_mode;
        zeroed.no_header = k.old.no_header;
        zeroed.line_feeds_twice = k.old.line_feeds_twice;
        EXPECT_TRUE(compress(input, &zeroed, s.maxbits) == want);
    }
    // A size that is no layout's is refused.
    morvek_encoder_settings s;
    morvek_encoder_defaults(&s);
    morvek_encoder* e = morvek_encoder_create();
    for (unsigned size : {1u, 8u, 17u, static_cast<unsigned>(sizeof s - 1)}) {
        s.size = size;
        EXPECT_EQ(morvek_encode_begin(e, &s), MORVEK_BAD_PARAMETERS) << size;
    }
    morvek_encoder_free(e);
}

TEST(ApiWholeStream, TheVersionIsTheProjects) {
    EXPECT_STREQ(morvek_version_string(), MORVEK_PROJECT_VERSION);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u", morvek_version_number() / 10000,
                  morvek_version_number() / 100 % 100, morvek_version_number() % 100);
    EXPECT_STREQ(text, MORVEK_PROJECT_VERSION);
    EXPECT_EQ(morvek_version_number(), static_cast<unsigned>(MORVEK_VERSION_NUMBER));
}
