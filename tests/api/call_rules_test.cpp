// The C interface called as a careless program would: views and copies mixed, contexts just made
// or reused, NULL where a pointer belongs, values outside the enumeration, buffers that wrap the
// address space or overlap, refused begin calls in the middle of a stream; and the end verdict on
// data cut short, against the command's on the same bytes.
#include "morvek.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

morvek_result encode_all(morvek_encoder* e, const std::string& data, std::string* out) {
    std::vector<char> room(data.size() * 2 + 64);
    morvek_input in = {data.data(), data.size(), 0, 1};
    morvek_output o = {room.data(), room.size(), 0};
    morvek_result r = morvek_encode(e, &in, &o);
    out->append(room.data(), o.pos);
    return r;
}

}  // namespace

TEST(ApiCallRules, ViewsAndCopiesMixedGiveEachByteOnce) {
    const std::string data = text_random_mix(150000, 11);
    const std::string stream = run_morvek({}, data).out;
    morvek_decoder* d = morvek_decoder_create();
    // Pieces small enough that most calls stop for input, the kind of call following a pattern in
    // which a view comes before a copy, before a view, and before a header read (which reads
    // nothing once the header is read).
    enum { copy, view, header };
    const int pattern[] = {view, copy, view, view, header, copy, copy, view};
    const int kinds = sizeof pattern / sizeof pattern[0];
    for (int first_kind = 0; first_kind < kinds; first_kind += 3) {
        SCOPED_TRACE(first_kind);
        ASSERT_EQ(morvek_decode_begin(d, 0, 0, 0), MORVEK_DONE);
        std::string back;
        std::vector<char> room(700);
        morvek_input in = {stream.data(), 0, 0, 0};
        morvek_result r;
        int kind = first_kind;
        do {
            if (in.pos == in.size && !in.last) {
                in.size = std::min(stream.size(), in.size + 997);
                in.last = in.size == stream.size();
            }
            if (pattern[kind % kinds] == header) {
                morvek_header header;
                r = morvek_decode_header(d, &in, &header);
                if (r == MORVEK_DONE) r = MORVEK_NEEDS_ROOM;
            } else if (pattern[kind % kinds] == view) {
                const void* view;
                size_t size;
                r = morvek_decode_view(d, &in, &view, &size);
                back.append(static_cast<const char*>(view), size);
            } else {
                morvek_output o = {room.data(), room.size(), 0};
                r = morvek_decode(d, &in, &o);
                back.append(room.data(), o.pos);
            }
            ++kind;
        } while (r == MORVEK_NEEDS_INPUT || r == MORVEK_NEEDS_ROOM);
        EXPECT_EQ(r, MORVEK_DONE);
        EXPECT_EQ(back.size(), data.size());
        EXPECT_TRUE(back == data);
    }
    morvek_decoder_free(d);
}

TEST(ApiCallRules, NewContextsAreDefinedAndQueriesTakeNull) {
    // Each round frees contexts that counted and found damage, so that the next ones may be given
    // the same memory.
    for (int round = 0; round < 3; ++round) {
        morvek_encoder* e = morvek_encoder_create();
        morvek_decoder* d = morvek_decoder_create();
        ASSERT_NE(e, nullptr);
        ASSERT_NE(d, nullptr);
        long long in_count = -1, out_count = -1;
        morvek_encoder_counts(e, &in_count, &out_count);
        EXPECT_EQ(in_count, 0) << round;
        EXPECT_EQ(out_count, 0) << round;
        unsigned long long at = 1, written = 1;
        morvek_decoder_damage(d, &at, &written);
        EXPECT_EQ(at, 0u) << round;
        EXPECT_EQ(written, 0u) << round;
        EXPECT_EQ(morvek_decoder_cut_short(d), 0);

        morvek_encoder_settings s;
        morvek_encoder_defaults(&s);
        ASSERT_EQ(morvek_encode_begin(e, &s), MORVEK_DONE);
        std::string stream;
        ASSERT_EQ(encode_all(e, text_like(20000, 12), &stream), MORVEK_DONE);
        const std::string damaged("\x1f\x9d\x8c\x41\x58\x0a\x04", 7);
        char room[64];
        morvek_input in = {damaged.data(), damaged.size(), 0, 1};
        morvek_output o = {room, sizeof room, 0};
        ASSERT_EQ(morvek_decode_begin(d, 0, 0, 0), MORVEK_DONE);
        ASSERT_EQ(morvek_decode(d, &in, &o), MORVEK_DAMAGED);
        morvek_encoder_free(e);
        morvek_decoder_free(d);
    }
    long long in_count = -1, out_count = -1;
    morvek_encoder_counts(nullptr, &in_count, &out_count);
    EXPECT_EQ(in_count, 0);
    EXPECT_EQ(out_count, 0);
    unsigned long long at = 1, written = 1;
    morvek_decoder_damage(nullptr, &at, &written);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(morvek_decoder_cut_short(nullptr), 0);
    morvek_encoder_defaults(nullptr);
    morvek_encoder_free(nullptr);
    morvek_decoder_free(nullptr);
    // Every value has a text; those outside the list share one.
    const std::string unknown = morvek_result_text(static_cast<morvek_result>(99));
    for (int value : {-1, 9, 1 << 30}) {
        const char* text = morvek_result_text(static_cast<morvek_result>(value));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, unknown);
    }
    for (int value = MORVEK_DONE; value <= MORVEK_NO_MEMORY; ++value)
        EXPECT_NE(morvek_result_text(static_cast<morvek_result>(value)), unknown) << value;
}

TEST(ApiCallRules, BuffersThatWrapOrOverlapAreRefusedAndNothingMoves) {
    morvek_encoder* e = morvek_encoder_create();
    morvek_decoder* d = morvek_decoder_create();
    morvek_encoder_settings s;
    morvek_encoder_defaults(&s);
    std::vector<char> buffer(4096, 'a');
    char* const b = buffer.data();
    const size_t beyond = static_cast<size_t>(PTRDIFF_MAX) + 1;
    const uintptr_t top = UINTPTR_MAX - 100;
    const struct {
        const char* what;
        morvek_input in;
        morvek_output out;
    } cases[] = {
        {"input past the address space", {b, SIZE_MAX, 0, 1}, {b + 2048, 100, 0}},
        {"input beyond PTRDIFF_MAX", {b, beyond, 0, 1}, {b + 2048, 100, 0}},
        {"input ending past the top", {reinterpret_cast<const void*>(top), 200, 0, 1}, {b, 100, 0}},
        {"output past the address space", {b, 100, 0, 1}, {b + 2048, SIZE_MAX, 0}},
        {"output beyond PTRDIFF_MAX", {b, 100, 0, 1}, {b + 2048, beyond, 0}},
        {"output over the input", {b, 2000, 0, 1}, {b + 1000, 2000, 0}},
        {"input over the output", {b + 1000, 2000, 0, 1}, {b, 1001, 0}},
        {"the same buffer", {b, 100, 0, 1}, {b, 100, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(morvek_encode_begin(e, &s), MORVEK_DONE);
        ASSERT_EQ(morvek_decode_begin(d, 0, 0, 0), MORVEK_DONE);
        morvek_input in = k.in;
        morvek_output out = k.out;
        EXPECT_EQ(morvek_encode(e, &in, &out), MORVEK_BAD_PARAMETERS);
        EXPECT_EQ(morvek_decode(d, &in, &out), MORVEK_BAD_PARAMETERS);
        EXPECT_EQ(in.pos, 0u);
        EXPECT_EQ(out.pos, 0u);
        // The calls without output room check the input alone.
        const bool input_fault =
            k.in.size > 1 << 20 || k.in.data == reinterpret_cast<const void*>(top);
        if (!input_fault) continue;
        const void* view = nullptr;
        size_t size = 0;
        EXPECT_EQ(morvek_decode_view(d, &in, &view, &size), MORVEK_BAD_PARAMETERS);
        morvek_header header;
        EXPECT_EQ(morvek_decode_header(d, &in, &header), MORVEK_BAD_PARAMETERS);
        EXPECT_EQ(in.pos, 0u);
    }
    // Buffers side by side are not overlapping.
    ASSERT_EQ(morvek_encode_begin(e, &s), MORVEK_DONE);
    morvek_input in = {b, 1000, 0, 1};
    morvek_output out = {b + 1000, 3096, 0};
    EXPECT_EQ(morvek_encode(e, &in, &out), MORVEK_DONE);
    morvek_encoder_free(e);
    morvek_decoder_free(d);
}

TEST(ApiCallRules, ARefusedBeginLeavesTheStreamUnderWayGoingOn) {
    const std::string data = text_random_mix(60000, 13);
    const std::string want = run_morvek({}, data).out;
    morvek_encoder* e = morvek_encoder_create();
    morvek_decoder* d = morvek_decoder_create();
    morvek_encoder_settings s, wrong;
    morvek_encoder_defaults(&s);
    wrong = s;
    wrong.maxbits = 17;
    ASSERT_EQ(morvek_encode_begin(e, &s), MORVEK_DONE);
    std::vector<char> room(want.size() + 64);
    morvek_input in = {data.data(), data.size() / 2, 0, 0};
    morvek_output o = {room.data(), room.size(), 0};
    ASSERT_EQ(morvek_encode(e, &in, &o), MORVEK_NEEDS_INPUT);
    EXPECT_EQ(morvek_encode_begin(e, &wrong), MORVEK_BAD_PARAMETERS);
    in.size = data.size();
    in.last = 1;
    ASSERT_EQ(morvek_encode(e, &in, &o), MORVEK_DONE);
    EXPECT_TRUE(std::string(room.data(), o.pos) == want);

    ASSERT_EQ(morvek_decode_begin(d, 0, 0, 0), MORVEK_DONE);
    std::vector<char> back(data.size());
    morvek_input win = {want.data(), want.size() / 2, 0, 0};
    morvek_output bo = {back.data(), back.size(), 0};
    ASSERT_EQ(morvek_decode(d, &win, &bo), MORVEK_NEEDS_INPUT);
    EXPECT_EQ(morvek_decode_begin(d, 1, 8, 1), MORVEK_BAD_PARAMETERS);
    win.size = want.size();
    win.last = 1;
    ASSERT_EQ(morvek_decode(d, &win, &bo), MORVEK_DONE);
    EXPECT_TRUE(std::string(back.data(), bo.pos) == data);
    morvek_encoder_free(e);
    morvek_decoder_free(d);
}

TEST(ApiEndVerdict, DataCutShortIsToldAsTheCommandTellsIt) {
    // A 12-bit stream of text and noise, cut at every length through its last groups and at a few
    // across it; and code data ending on a reset code, which no writer leaves last.
    const std::string data = text_random_mix(30000, 14);
    const std::string stream = run_morvek({}, data).out;
    std::vector<std::pair<std::string, std::string>> cases;
    for (size_t cut = stream.size() - 30; cut <= stream.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), stream.substr(0, cut)});
    for (size_t cut : {size_t{4}, size_t{5}, size_t{6}, size_t{1001}, stream.size() / 2})
        cases.push_back({"cut at " + std::to_string(cut), stream.substr(0, cut)});
    // 9-bit codes 65 and 256 (the reset code) in one group of 3 bytes: A, then the reset.
    cases.push_back({"a reset code last", std::string("\x1f\x9d\x89\x41\x00\x02", 6)});
    int seen[3] = {};
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // The command's verdict: sound (0), cut short or damaged (status 1 with the message).
        const ProgramResult command = run_morvek({"-d"}, bytes);
        const bool command_cut_short = command.err.find("cut short") != std::string::npos;
        const bool command_damaged = command.err.find("damaged") != std::string::npos;
        ASSERT_EQ(command.status, command_cut_short || command_damaged ? 1 : 0) << command.err;
        const morvek_result want = command_damaged     ? MORVEK_DAMAGED
                                   : command_cut_short ? MORVEK_CUT_SHORT
                                                       : MORVEK_DONE;
        ++seen[want == MORVEK_DONE ? 0 : want == MORVEK_CUT_SHORT ? 1 : 2];
        // A new context, as the command's run is new: the missing bits of a code cut through come
        // from what earlier reads left in the reader's buffer.
        morvek_decoder* d = morvek_decoder_create();
        ASSERT_EQ(morvek_decode_begin(d, 0, 0, 0), MORVEK_DONE);
        std::vector<char> room(data.size() + 100);
        morvek_input in = {bytes.data(), bytes.size(), 0, 1};
        morvek_output o = {room.data(), room.size(), 0};
        EXPECT_EQ(morvek_decode(d, &in, &o), want == MORVEK_DAMAGED ? MORVEK_DAMAGED : MORVEK_DONE);
        EXPECT_TRUE(std::string(room.data(), o.pos) == command.out);
        EXPECT_EQ(morvek_decoder_cut_short(d) != 0, want == MORVEK_CUT_SHORT);
        size_t written = 0;
        EXPECT_EQ(morvek_decompress(room.data(), room.size(), &written, bytes.data(), bytes.size()),
                  want);
        EXPECT_EQ(written, command.out.size());
        morvek_decoder_free(d);
    }
    // Cuts through whole groups are sound, the others mostly cut short.
    EXPECT_GT(seen[0], 1);
    EXPECT_GT(seen[1], 5);
}
