// The C interface as a program uses it: input given and output room offered in pieces from 1 byte
// to 1 MiB, every stream and every expansion byte for byte the command's own on the same data;
// one context for several streams giving what the command gives for several operands; and the
// results a caller meets on the way: refused settings and headers, damage and where it lies.
#include "morvek.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t whole = size_t{1} << 20;

// Piece sizes for input and for output room: one byte, odd sizes that cut groups and headers
// anywhere, and whole buffers.
struct Pieces {
    size_t in;
    size_t out;
};
const Pieces piece_table[] = {{1, 1},  {1, whole}, {whole, 1},     {2, 3},
                              {7, 64}, {4096, 13}, {65536, 65536}, {whole, whole}};

// Runs calls until the stream is done, the input growing by in_piece and the room being out_piece
// each call. Fails when calls stop making progress: every call takes input, gives output, or asks
// for more input.
template <typename Call>
morvek_result run_pieces(const std::string& data, Pieces pieces, std::string* out, Call call) {
    std::vector<char> room(pieces.out);
    morvek_input in = {data.data(), 0, 0, data.empty()};
    for (int idle = 0; idle < 3;) {
        morvek_output o = {room.data(), room.size(), 0};
        const size_t taken = in.pos;
        morvek_result r = call(&in, &o);
        out->append(room.data(), o.pos);
        if (r == MORVEK_NEEDS_INPUT) {
            EXPECT_EQ(in.pos, in.size) << "more input asked for with input left";
            EXPECT_FALSE(in.last) << "more input asked for after the last";
            in.size = std::min(data.size(), in.size + pieces.in);
            in.last = in.size == data.size();
        } else if (r != MORVEK_NEEDS_ROOM) {
            return r;
        }
        idle = in.pos == taken && o.pos == 0 && r == MORVEK_NEEDS_ROOM ? idle + 1 : 0;
    }
    ADD_FAILURE() << "calls that neither take input nor give output";
    return MORVEK_BAD_PARAMETERS;
}

std::string encode(morvek_encoder* e, const std::string& data,
                   const morvek_encoder_settings& settings, Pieces pieces) {
    std::string out;
    EXPECT_EQ(morvek_encode_begin(e, &settings), MORVEK_DONE);
    EXPECT_EQ(
        run_pieces(data, pieces, &out,
                   [&](morvek_input* in, morvek_output* o) { return morvek_encode(e, in, o); }),
        MORVEK_DONE);
    return out;
}

morvek_result decode(morvek_decoder* d, const std::string& stream, Pieces pieces,
                     std::string* out) {
    EXPECT_EQ(morvek_decode_begin(d, 0, 0, 0), MORVEK_DONE);
    return run_pieces(stream, pieces, out,
                      [&](morvek_input* in, morvek_output* o) { return morvek_decode(d, in, o); });
}

struct Contexts {
    morvek_encoder* encoder = morvek_encoder_create();
    morvek_decoder* decoder = morvek_decoder_create();
    ~Contexts() {
        morvek_encoder_free(encoder);
        morvek_decoder_free(decoder);
    }
};

morvek_encoder_settings settings_of(int maxbits, bool block_mode, bool no_header) {
    morvek_encoder_settings s;
    morvek_encoder_defaults(&s);
    s.maxbits = maxbits;
    s.block_mode = block_mode;
    s.no_header = no_header;
    return s;
}

struct Input {
    const char* what;
    std::string data;
};

std::vector<Input> inputs() {
    return {{"empty", ""},
            {"one byte", "A"},
            {"text and noise, with resets", text_random_mix(400000, 1)},
            {"random", random_bytes(120000, 2)},
            {"NUL runs", nul_runs(300000, 3)}};
}

}  // namespace

TEST(ApiStreams, EveryPieceSizeGivesTheCommandsStreamAndExpansion) {
    Contexts c;
    for (const Input& input : inputs()) {
        // Settings as the command's options give them.
        const struct {
            std::vector<std::string> args;
            morvek_encoder_settings settings;
        } options[] = {{{}, settings_of(12, true, false)},
                       {{"-b9", "-C"}, settings_of(9, false, false)},
                       {{"-n"}, settings_of(12, true, true)},
                       {{"-b16"}, settings_of(16, true, false)},
                       {{"-b13", "-C"}, settings_of(13, false, false)},
                       {{"-b14", "-n"}, settings_of(14, true, true)}};
        for (const auto& option : options) {
            const std::string want = run_morvek(option.args, input.data).out;
            std::string expanded_want = input.data;
            for (const Pieces& p : piece_table) {
                SCOPED_TRACE(testing::Message()
                             << input.what << ", pieces " << p.in << "/" << p.out << ", options "
                             << testing::PrintToString(option.args));
                const std::string stream = encode(c.encoder, input.data, option.settings, p);
                ASSERT_EQ(stream.size(), want.size());
                ASSERT_TRUE(stream == want);
                if (option.settings.no_header) continue;
                std::string back;
                ASSERT_EQ(decode(c.decoder, stream, p, &back), MORVEK_DONE);
                ASSERT_TRUE(back == expanded_want);
            }
        }
    }
}

TEST(ApiStreams, WideStreamsAreTheTestWritersAndExpandAsTheCommandExpandsThem) {
    Contexts c;
    WideWriter writer;
    const std::string data = text_random_mix(600000, 4);
    for (int bits : {13, 16}) {
        for (bool block_mode : {true, false}) {
            const std::string stream = wide_compress(writer, data, {bits, block_mode, true});
            // The same run of streams on both sides, so that padded groups carry the same bytes.
            ASSERT_TRUE(encode(c.encoder, data, settings_of(bits, block_mode, false), {4093, 77}) ==
                        stream)
                << bits << " bits, block mode " << block_mode;
            const ProgramResult command = run_morvek({"-d"}, stream);
            ASSERT_EQ(command.status, 0);
            for (const Pieces& p : {Pieces{1, 1}, Pieces{3, 7}, Pieces{whole, whole}}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, block mode " << block_mode
                                                << ", pieces " << p.in << "/" << p.out);
                std::string back;
                ASSERT_EQ(decode(c.decoder, stream, p, &back), MORVEK_DONE);
                ASSERT_TRUE(back == command.out);
            }
        }
    }
}

TEST(ApiStreams, OneContextForSeveralStreamsGivesWhatTheCommandGivesForSeveralOperands) {
    // A later stream's padded groups carry bytes the earlier ones left in the writer's buffer, and
    // the reader's buffer too carries over: the contexts must carry them as the command does.
    // Operands compressed in place make one stream each in one run (with -c they make one stream).
    ScratchDir dir;
    const std::vector<std::string> data = {text_random_mix(200000, 5), std::string(300, 'x'),
                                           text_like(50000, 6)};
    std::vector<std::string> args = {"-f", "-C"};
    const char* const names[] = {"first", "second", "third"};
    for (size_t k = 0; k < data.size(); ++k) {
        write_file(dir.file(names[k]), data[k]);
        args.push_back(dir.file(names[k]));
    }
    ASSERT_EQ(run_morvek(args).status, 0);
    std::string want;
    for (const char* name : names) want += read_file(dir.file(std::string(name) + ".Z"));
    Contexts c;
    std::string streams;
    for (const std::string& d : data)
        streams += encode(c.encoder, d, settings_of(12, false, false), {whole, whole});
    EXPECT_TRUE(streams == want);
}

TEST(ApiStreams, TheViewGivesTheSameBytesWithoutACopy) {
    Contexts c;
    const std::string data = text_random_mix(2500000, 7);
    const std::string stream = run_morvek({}, data).out;
    for (size_t piece : {size_t{1000}, whole}) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(morvek_decode_begin(c.decoder, 0, 0, 0), MORVEK_DONE);
        std::string back;
        morvek_input in = {stream.data(), 0, 0, 0};
        morvek_result r;
        do {
            if (in.pos == in.size && !in.last) {
                in.size = std::min(stream.size(), in.size + piece);
                in.last = in.size == stream.size();
            }
            const void* view;
            size_t size;
            r = morvek_decode_view(c.decoder, &in, &view, &size);
            back.append(static_cast<const char*>(view), size);
        } while (r == MORVEK_NEEDS_INPUT || r == MORVEK_NEEDS_ROOM);
        EXPECT_EQ(r, MORVEK_DONE);
        EXPECT_TRUE(back == data);
    }
}

TEST(ApiStreams, RefusedHeadersAndDamageComeBackAsResults) {
    const struct {
        const char* what;
        std::string stream;
        morvek_result result;
        std::string before;  // bytes given before the result
        int maxbits;         // from the header, when one was read
    } cases[] = {
        {"empty", "", MORVEK_NOT_COMPRESSED, "", -1},
        {"wrong magic", "plain text", MORVEK_NOT_COMPRESSED, "", -1},
        {"first magic byte alone", "\x1f", MORVEK_NOT_COMPRESSED, "", -1},
        {"17 bits", "\x1f\x9d\x91", MORVEK_TOO_WIDE, "", 17},
        // A missing flags byte reads as all bits set, as for the command.
        {"magic alone", "\x1f\x9d", MORVEK_TOO_WIDE, "", 31},
        {"header alone", "\x1f\x9d\x8c", MORVEK_DONE, "", 12},
        // 9-bit codes 65, 300 (the entry being defined, AA) and 258, whose chain reaches 300.
        {"undefined entry", std::string("\x1f\x9d\x8c\x41\x58\x0a\x04", 7), MORVEK_DAMAGED, "AAA",
         12},
        {"first code above 255", "\x1f\x9d\x8c\xff\xff", MORVEK_DAMAGED, "", 12},
    };
    Contexts c;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (const Pieces& p : {Pieces{1, 1}, Pieces{whole, whole}}) {
            std::string out;
            EXPECT_EQ(decode(c.decoder, k.stream, p, &out), k.result);
            EXPECT_EQ(out, k.before);
            // The header alone, as a caller reads it to decide on names before expanding.
            ASSERT_EQ(morvek_decode_begin(c.decoder, 0, 0, 0), MORVEK_DONE);
            morvek_input in = {k.stream.data(), k.stream.size(), 0, 1};
            morvek_header header = {-1, -1, -1};
            morvek_result r = morvek_decode_header(c.decoder, &in, &header);
            if (k.maxbits >= 0) { EXPECT_EQ(header.maxbits, k.maxbits); }
            EXPECT_EQ(r == MORVEK_DONE, k.result == MORVEK_DONE || k.result == MORVEK_DAMAGED);
        }
    }
    // Where the damage lies: the group starts after the 3-byte header, and AAA came before it.
    std::string out;
    ASSERT_EQ(
        decode(c.decoder, std::string("\x1f\x9d\x8c\x41\x58\x0a\x04", 7), {whole, whole}, &out),
        MORVEK_DAMAGED);
    unsigned long long at = 0, written = 0;
    morvek_decoder_damage(c.decoder, &at, &written);
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(written, 3u);
    // Without a full header yet, and more to come: more input is asked for.
    ASSERT_EQ(morvek_decode_begin(c.decoder, 0, 0, 0), MORVEK_DONE);
    morvek_input in = {"\x1f\x9d", 2, 0, 0};
    morvek_header header;
    EXPECT_EQ(morvek_decode_header(c.decoder, &in, &header), MORVEK_NEEDS_INPUT);
    EXPECT_EQ(in.pos, 2u);
}

TEST(ApiStreams, SettingsOutOfRangeAndCallsOutOfTurnAreRefused) {
    Contexts c;
    char room[64];
    morvek_input in = {"abc", 3, 0, 1};
    morvek_output out = {room, sizeof room, 0};
    // Before any stream was begun.
    EXPECT_EQ(morvek_encode(c.encoder, &in, &out), MORVEK_BAD_PARAMETERS);
    EXPECT_EQ(morvek_decode(c.decoder, &in, &out), MORVEK_BAD_PARAMETERS);
    for (int bits : {0, 8, 17, 32}) {
        morvek_encoder_settings s = settings_of(bits, true, false);
        EXPECT_EQ(morvek_encode_begin(c.encoder, &s), MORVEK_BAD_PARAMETERS) << bits;
    }
    for (int bits : {8, 17})
        EXPECT_EQ(morvek_decode_begin(c.decoder, 1, bits, 1), MORVEK_BAD_PARAMETERS) << bits;
    morvek_encoder_settings s = settings_of(12, true, false);
    ASSERT_EQ(morvek_encode_begin(c.encoder, &s), MORVEK_DONE);
    morvek_input past = {"abc", 3, 4, 1};
    EXPECT_EQ(morvek_encode(c.encoder, &past, &out), MORVEK_BAD_PARAMETERS);
    EXPECT_EQ(morvek_encode(c.encoder, nullptr, &out), MORVEK_BAD_PARAMETERS);
    // The counts of an empty input, as the ratio sees them: 1 in, 3 out (no gain).
    morvek_input empty = {"", 0, 0, 1};
    EXPECT_EQ(morvek_encode(c.encoder, &empty, &out), MORVEK_DONE);
    long long in_count = 0, out_count = 0;
    morvek_encoder_counts(c.encoder, &in_count, &out_count);
    EXPECT_EQ(in_count, 1);
    EXPECT_EQ(out_count, 3);
    EXPECT_EQ(out.pos, 3u);
}
