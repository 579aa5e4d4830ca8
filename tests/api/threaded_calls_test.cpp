// morvek_decode_all and morvek_encode_all, built with the library's sources under
// ThreadSanitizer: every stream, sound, cut short or damaged, at 9, 12 and 16 bits, with and
// without block mode, expands on threads to exactly what morvek_decode gives (bytes, result,
// damage offsets, cut-short verdict); the pieced stream is the same for every thread count and
// expands to the input; and callers' own threads may run the calls on contexts of their own at
// once.
#include "morvek.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Expansion {
    morvek_result result;
    std::string bytes;
    unsigned long long damage_stream, damage_output;
    int cut_short;
    size_t taken;  // input bytes the call took
    bool operator==(const Expansion&) const = default;
};

std::string shown(const Expansion& e) {
    return std::string(morvek_result_text(e.result)) + ", " + std::to_string(e.bytes.size()) +
           " bytes, damage at " + std::to_string(e.damage_stream) + "/" +
           std::to_string(e.damage_output) + ", cut short " + std::to_string(e.cut_short) +
           ", took " + std::to_string(e.taken);
}

int append(void* user, const void* data, size_t size) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return 1;
}

void verdicts(const morvek_decoder* d, Expansion* e) {
    morvek_decoder_damage(d, &e->damage_stream, &e->damage_output);
    e->cut_short = morvek_decoder_cut_short(d);
}

// The reference: the streaming call, in rooms of an odd size.
Expansion expand_streaming(const std::string& stream) {
    morvek_decoder* d = morvek_decoder_create();
    morvek_decode_begin(d, 0, 0, 0);
    Expansion e = {};
    morvek_input in = {stream.data(), stream.size(), 0, 1};
    char room[7777];
    do {
        morvek_output out = {room, sizeof room, 0};
        e.result = morvek_decode(d, &in, &out);
        e.bytes.append(room, out.pos);
    } while (e.result == MORVEK_NEEDS_ROOM);
    e.taken = in.pos;
    verdicts(d, &e);
    morvek_decoder_free(d);
    return e;
}

// header_first: the header is read by morvek_decode_header before the call.
Expansion expand_all(const std::string& stream, int threads, bool header_first = false) {
    morvek_decoder* d = morvek_decoder_create();
    morvek_decode_begin(d, 0, 0, 0);
    Expansion e = {};
    morvek_input in = {stream.data(), stream.size(), 0, 1};
    morvek_header header;
    if (header_first) morvek_decode_header(d, &in, &header);
    e.result = morvek_decode_all(d, &in, threads, append, &e.bytes);
    e.taken = in.pos;
    verdicts(d, &e);
    morvek_decoder_free(d);
    return e;
}

std::string compress_all(const std::string& data, int maxbits, bool block_mode, int threads,
                         long long* counts = nullptr) {
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    settings.maxbits = maxbits;
    settings.block_mode = block_mode;
    morvek_encoder* e = morvek_encoder_create();
    std::string out;
    morvek_input in = {data.data(), data.size(), 0, 1};
    if (morvek_encode_begin(e, &settings) != MORVEK_DONE ||
        morvek_encode_all(e, &in, threads, append, &out) != MORVEK_DONE || in.pos != data.size())
        out = "refused";
    if (counts != nullptr) morvek_encoder_counts(e, &counts[0], &counts[1]);
    morvek_encoder_free(e);
    return out;
}

std::string compress_serial(const std::string& data, int maxbits, bool block_mode) {
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    settings.maxbits = maxbits;
    settings.block_mode = block_mode;
    std::string out(morvek_compress_bound(data.size(), maxbits), '\0');
    size_t written;
    if (morvek_compress(out.data(), out.size(), &written, data.data(), data.size(), &settings) !=
        MORVEK_DONE)
        return "refused";
    out.resize(written);
    return out;
}

// Many chunks at every width, resets throughout in block mode.
const std::string& sample() {
    static const std::string data = text_random_mix(900000, 7) + text_like(700000, 8);
    return data;
}

// More than two pieces of the pieced compression.
const std::string& large() {
    static const std::string data = sample() + sample();
    return data;
}

// The stream, cut at a few places (in a group, at the end of one, a byte short), and damaged
// by a run of all-ones codes (no code can name an entry that far ahead early in a segment) early,
// midway and near the end.
std::vector<std::pair<std::string, std::string>> variants(const std::string& stream) {
    std::vector<std::pair<std::string, std::string>> all = {{"sound", stream}};
    for (size_t cut : {stream.size() / 3 + 1, stream.size() - 1, stream.size() - 5})
        all.push_back({"cut at " + std::to_string(cut), stream.substr(0, cut)});
    for (size_t at : {size_t{40}, stream.size() / 2, stream.size() - 300}) {
        std::string damaged = stream;
        damaged.replace(at, 6, 6, '\xff');
        all.push_back({"damaged at " + std::to_string(at), damaged});
    }
    return all;
}

TEST(ThreadedCalls, ExpandAsTheStreamingCallDoes) {
    for (int bits : {9, 12, 16}) {
        int damaged = 0, cut_short = 0;
        for (bool block_mode : {true, false}) {
            const std::string stream = compress_serial(sample(), bits, block_mode);
            for (const auto& [name, v] : variants(stream)) {
                const std::string what =
                    std::to_string(bits) + " bits" + (block_mode ? "" : " -C") + ", " + name + ": ";
                const Expansion want = expand_streaming(v);
                damaged += want.result == MORVEK_DAMAGED;
                cut_short += want.cut_short;
                for (int threads : {1, 0, 3}) {
                    const Expansion got = expand_all(v, threads);
                    EXPECT_EQ(got, want)
                        << what << threads << " threads: " << shown(got) << ", not " << shown(want);
                }
                const Expansion got = expand_all(v, 4, true);
                EXPECT_EQ(got, want) << what << "header read first: " << shown(got);
            }
        }
        // Otherwise the damaged and cut variants tested nothing at this width.
        EXPECT_GT(damaged, 0) << bits << " bits";
        EXPECT_GT(cut_short, 0) << bits << " bits";
    }
}

TEST(ThreadedCalls, StreamsThatEndEarlyOrAreNoneGiveTheStreamingResult) {
    const std::string stream = compress_serial(sample(), 12, true);
    for (const std::string& s : {std::string(), std::string("\x1f"), std::string("\x1f\x9d"),
                                 stream.substr(0, 3), stream.substr(0, 4), std::string("plain"),
                                 std::string("\x1f\x9d\x91") + stream.substr(3)}) {
        const Expansion want = expand_streaming(s);
        const Expansion got = expand_all(s, 4);
        EXPECT_EQ(got, want) << s.size() << " bytes: " << shown(got) << ", not " << shown(want);
    }
}

int refuse_after_first(void* user, const void*, size_t) {
    return (*static_cast<int*>(user))++ == 0;
}

TEST(ThreadedCalls, RefusedWritesAndBadArgumentsStopTheCall) {
    const std::string& data = large();
    const std::string stream = compress_serial(data, 12, true);
    morvek_decoder* d = morvek_decoder_create();
    morvek_encoder* e = morvek_encoder_create();
    morvek_encoder_settings settings;
    morvek_encoder_defaults(&settings);
    for (int threads : {1, 4}) {
        int calls = 0;
        morvek_decode_begin(d, 0, 0, 0);
        morvek_input in = {stream.data(), stream.size(), 0, 1};
        EXPECT_EQ(morvek_decode_all(d, &in, threads, refuse_after_first, &calls),
                  MORVEK_NEEDS_ROOM);
        EXPECT_EQ(calls, 2);
        // The stream was given up.
        std::string none;
        EXPECT_EQ(morvek_decode_all(d, &in, threads, append, &none), MORVEK_BAD_PARAMETERS);
        calls = 0;
        morvek_encode_begin(e, &settings);
        morvek_input raw = {data.data(), data.size(), 0, 1};
        EXPECT_EQ(morvek_encode_all(e, &raw, threads, refuse_after_first, &calls),
                  MORVEK_NEEDS_ROOM);
        EXPECT_EQ(morvek_encode_all(e, &raw, threads, refuse_after_first, &calls),
                  MORVEK_BAD_PARAMETERS);
    }
    std::string out;
    morvek_input in = {stream.data(), stream.size(), 0, 1};
    morvek_decode_begin(d, 0, 0, 0);
    EXPECT_EQ(morvek_decode_all(d, &in, -1, append, &out), MORVEK_BAD_PARAMETERS);
    EXPECT_EQ(morvek_decode_all(d, &in, 2, nullptr, &out), MORVEK_BAD_PARAMETERS);
    in.last = 0;
    EXPECT_EQ(morvek_decode_all(d, &in, 2, append, &out), MORVEK_BAD_PARAMETERS);
    EXPECT_EQ(morvek_decode_all(nullptr, &in, 2, append, &out), MORVEK_BAD_PARAMETERS);
    EXPECT_EQ(in.pos, 0u);
    // Threads need the stream just begun; once morvek_encode has taken input, they are refused.
    morvek_encode_begin(e, &settings);
    morvek_input part = {data.data(), 1000, 0, 0};
    char room[4096];
    morvek_output o = {room, sizeof room, 0};
    EXPECT_EQ(morvek_encode(e, &part, &o), MORVEK_NEEDS_INPUT);
    morvek_input rest = {data.data(), data.size(), 1000, 1};
    EXPECT_EQ(morvek_encode_all(e, &rest, 2, append, &out), MORVEK_BAD_PARAMETERS);
    EXPECT_EQ(morvek_encode_all(e, &rest, -1, append, &out), MORVEK_BAD_PARAMETERS);
    // On one thread the rest completes the stream morvek_encode began.
    std::string tail(room, o.pos);
    EXPECT_EQ(morvek_encode_all(e, &rest, 1, append, &tail), MORVEK_DONE);
    EXPECT_EQ(tail, compress_serial(data, 12, true));
    morvek_encoder_free(e);
    morvek_decoder_free(d);
}

TEST(ThreadedCalls, ADecoderAlreadyUnderWayFinishesAsTheStreamingCall) {
    const std::string stream = compress_serial(sample(), 12, true);
    morvek_decoder* d = morvek_decoder_create();
    morvek_decode_begin(d, 0, 0, 0);
    std::string got(5000, '\0');
    morvek_input in = {stream.data(), 1001, 0, 0};
    morvek_output out = {got.data(), got.size(), 0};
    morvek_decode(d, &in, &out);
    got.resize(out.pos);
    in.size = stream.size();
    in.last = 1;
    EXPECT_EQ(morvek_decode_all(d, &in, 4, append, &got), MORVEK_DONE);
    EXPECT_EQ(got, expand_streaming(stream).bytes);
    morvek_decoder_free(d);
}

TEST(ThreadedCalls, PiecedStreamIsTheSameForEveryCountAndExpandsBack) {
    // More than two pieces, one piece exactly, and nothing.
    const std::string exactly = large().substr(0, size_t{2} << 20);
    for (const std::string* data : {&large(), &exactly}) {
        for (int bits : {9, 12, 16}) {
            const std::string what =
                std::to_string(data->size()) + " bytes, " + std::to_string(bits) + " bits";
            long long counts[2];
            const std::string pieced = compress_all(*data, bits, true, 3, counts);
            EXPECT_EQ(counts[0], static_cast<long long>(data->size())) << what;
            EXPECT_EQ(counts[1], static_cast<long long>(pieced.size())) << what;
            EXPECT_EQ(compress_all(*data, bits, true, 0), pieced) << what;
            EXPECT_EQ(compress_all(*data, bits, true, 2), pieced) << what;
            const Expansion back = expand_streaming(pieced);
            EXPECT_EQ(back.result, MORVEK_DONE) << what;
            EXPECT_EQ(back.cut_short, 0) << what;
            EXPECT_TRUE(back.bytes == *data) << what;
            // Threads 1 is the single encoder, and so is no block mode whatever the count.
            const std::string serial = compress_serial(*data, bits, true);
            EXPECT_EQ(compress_all(*data, bits, true, 1), serial) << what;
            EXPECT_EQ(pieced == serial, data == &exactly) << what;
            EXPECT_EQ(compress_all(*data, bits, false, 4), compress_serial(*data, bits, false))
                << what;
        }
    }
    EXPECT_EQ(compress_all("", 12, true, 4), compress_serial("", 12, true));
}

// Caller threads, each with contexts of its own, each call on threads of the library's: every
// result is the one the same call gives alone.
TEST(ThreadedCalls, CallersOwnThreadsRunTheCallsAtOnce) {
    struct Job {
        std::string data;
        int bits;
        std::string stream;
        std::string expanded;
        std::string serial_stream;
    };
    std::vector<Job> jobs;
    for (int k = 0; k < 4; ++k) {
        Job job;
        job.data = text_random_mix(2500000 + 100000 * static_cast<size_t>(k),
                                   static_cast<uint32_t>(20 + k));
        job.bits = 9 + 2 * k;
        job.serial_stream = compress_serial(job.data, job.bits, true);
        jobs.push_back(job);
    }
    const std::string alone = compress_all(jobs[0].data, jobs[0].bits, true, 2);
    std::vector<std::thread> callers;
    for (Job& job : jobs) {
        callers.emplace_back([&job] {
            job.stream = compress_all(job.data, job.bits, true, 2);
            job.expanded = expand_all(job.serial_stream, 3).bytes;
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(jobs[0].stream, alone);
    for (const Job& job : jobs) {
        EXPECT_TRUE(job.expanded == job.data) << job.bits << " bits";
        EXPECT_TRUE(expand_streaming(job.stream).bytes == job.data) << job.bits << " bits";
    }
}

}  // namespace
