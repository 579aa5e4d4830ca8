// Streams of 13 to 16 bits through the program: expanding the test writer's streams from named
// files (names, modes, times, removal), with -c, headerless with -d -n -b, and damaged at 16 bits;
// writing them with -b 13 to 16 to named files, with -c and -a, equal to the test writer's bytes.
// Filter-mode streams of every width and kind of data are in tests/model/wide_streams.py.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string wide_stream(const std::string& data, int bits, bool block_mode = true,
                        bool header = true, bool convert_lines = false) {
    WideWriter writer;
    return wide_compress(writer, data, {bits, block_mode, header, convert_lines});
}

// The stream with a saved extension character in its header.
std::string with_saved_char(const std::string& stream, char c) {
    return stream.substr(0, 2) + static_cast<char>(stream[2] | 0x20) + c + stream.substr(3);
}

}  // namespace

TEST(WideStreams, NamedFilesAreRestoredAndReplaced) {
    // Mixed text and noise: strings of every length, a dictionary that fills, and resets.
    const std::string data = text_random_mix(1200000, 3);
    struct timespec times[2] = {{1000000000, 0}, {1300000000, 555000000}};
    for (int bits = 13; bits <= 16; ++bits)
        for (bool block_mode : {true, false}) {
            SCOPED_TRACE(std::to_string(bits) + (block_mode ? " bits" : " bits -C"));
            ScratchDir dir;
            // A saved extension character in the header gives the name back its third letter.
            const std::string stream = with_saved_char(wide_stream(data, bits, block_mode), 'T');
            const std::string packed = dir.file("NOTES.TXZ");
            write_file(packed, stream);
            ASSERT_EQ(utimensat(AT_FDCWD, packed.c_str(), times, 0), 0);
            ASSERT_EQ(chmod(packed.c_str(), 0640), 0);

            ProgramResult r = run_in(dir, {"-dv", "NOTES.TXZ"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "Restoring filename char.\nNOTES.TXZ:  -- replaced with NOTES.TXT\n");
            EXPECT_FALSE(file_exists(packed));
            ASSERT_TRUE(file_exists(dir.file("NOTES.TXT")));
            EXPECT_TRUE(read_file(dir.file("NOTES.TXT")) == data);
            struct stat st;
            ASSERT_EQ(stat(dir.file("NOTES.TXT").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
        }
}

TEST(WideStreams, ToStandardOutputLeavesTheFilesAlone) {
    ScratchDir dir;
    const std::string text = text_like(300000, 4), binary = binary_like(200000, 5),
                      runs = nul_runs(500000, 6);
    write_file(dir.file("a.Z"), wide_stream(text, 16));
    // Narrower streams after a 16-bit one in the same run: the wider entries it left behind must
    // not show through.
    write_file(dir.file("m.Z"), run_morvek({"-b9"}, binary).out);
    write_file(dir.file("n.Z"), run_morvek({}, text).out);
    write_file(dir.file("b.Z"), wide_stream(binary, 14, false));
    write_file(dir.file("c.Z"), wide_stream(runs, 15));
    ProgramResult r = run_in(dir, {"-dc", "a", "m", "n.Z", "b.Z", "c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == text + binary + text + binary + runs);
    for (const char* name : {"a.Z", "m.Z", "n.Z", "b.Z", "c.Z"})
        EXPECT_TRUE(file_exists(dir.file(name)));
    for (const char* name : {"a", "m", "n", "b", "c"}) EXPECT_FALSE(file_exists(dir.file(name)));
}

TEST(WideStreams, HeaderlessStreamsTakeTheWidthFromTheCommandLine) {
    const std::string data = text_random_mix(400000, 7);
    const std::string stream = wide_stream(data, 16, true, false);
    ProgramResult r = run_morvek({"-d", "-n", "-b", "16"}, stream);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == data);
    // Above 16, -b is held to 16, when expanding as when compressing.
    EXPECT_TRUE(run_morvek({"-dnb20"}, stream).out == data);
    // Read at 12 bits, the same codes are wrong from the first 13-bit code on.
    EXPECT_FALSE(run_morvek({"-d", "-n", "-b", "12"}, stream).out == data);
}

TEST(WideStreams, DamageAtSixteenBitsKeepsWhatCameBefore) {
    // Literals up to the first 16-bit group, then a code that loops: entry n made with n itself
    // as its prefix (n + 1 read while n is the next entry, then a literal), and n named.
    std::vector<int> codes;
    std::string before;
    for (int k = 0; k < 32512; ++k) {
        codes.push_back('a' + k % 26);
        before += static_cast<char>('a' + k % 26);
    }
    const int n = 256 + 32512;
    codes.insert(codes.end(), {n + 1, 'B', n + 1});
    // n + 1 read while n is next gives the previous string (the last literal) and its first byte.
    const char last = before.back();
    const std::string stream = std::string("\x1f\x9d\x90", 3) + pack_codes(codes, 16, true);
    ProgramResult r = run_morvek({"-d"}, stream);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stdin: damaged compressed data, expansion stopped\n");
    EXPECT_TRUE(r.out == before + last + last + "B");
}

TEST(WideStreams, CompressedNamedFilesEqualTheTestWriters) {
    // One process compresses several files in turn, so each stream follows another in the run.
    const std::string mix = text_random_mix(900000, 8), text = text_like(200000, 9);
    struct Case {
        std::vector<std::string> options;
        const char* name;
        const std::string* data;
        std::string stream;  // what the compressed file must hold
    };
    const std::vector<Case> cases = {
        {{"-b16"}, "NOTES.TXT", &mix, with_saved_char(wide_stream(mix, 16), 'T')},
        {{"-b", "13", "-C"}, "plain", &mix, wide_stream(mix, 13, false)},
        {{"-b15", "-N"}, "LONG.DOC", &text, wide_stream(text, 15)},
        {{"-nb14"}, "bare", &text, wide_stream(text, 14, true, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir.file(c.name), *c.data);
        ASSERT_EQ(chmod(dir.file(c.name).c_str(), 0604), 0);
        std::vector<std::string> args = c.options;
        args.push_back(c.name);
        ProgramResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 0);
        const std::string name = c.name;
        const std::string packed =
            dir.file(name.find('.') == std::string::npos ? name + ".Z"
                                                         : name.substr(0, name.size() - 1) + "Z");
        ASSERT_TRUE(file_exists(packed));
        EXPECT_TRUE(read_file(packed) == c.stream);
        EXPECT_FALSE(file_exists(dir.file(c.name)));
        struct stat st;
        ASSERT_EQ(stat(packed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        // And to standard output, the file left alone.
        write_file(dir.file(c.name), *c.data);
        args.insert(args.begin(), "-c");
        r = run_in(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == c.stream);
        EXPECT_TRUE(read_file(dir.file(c.name)) == *c.data);
    }
}

TEST(WideStreams, ConversionModeReadsTextAndCountsEachLineEndTwice) {
    // Short lines between noise: the doubled count moves the ratio checks at 16 bits. The noise
    // holds no line end and no Ctrl-Z, which would end text-mode input.
    std::string lines;
    std::string noise = random_bytes(300000, 10);
    for (char& ch : noise)
        if (ch == '\n' || ch == '\r' || ch == '\x1a') ch = 'x';
    for (size_t k = 0; lines.size() < 1500000; ++k)
        lines += (k / 3000) % 4 == 3 ? noise.substr((k * 41) % 290000, 40) + "\n"
                                     : std::string("ab\nc d\n");
    std::string file;
    for (char ch : lines) file += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    ScratchDir dir;
    write_file(dir.file("lines"), file);
    ProgramResult r = run_in(dir, {"-a", "-b16", "-c", "lines"});
    EXPECT_EQ(r.status, 0);
    const std::string want = wide_stream(lines, 16, true, true, true);
    EXPECT_TRUE(r.out == want);
    EXPECT_FALSE(want == wide_stream(lines, 16))
        << "the doubled count no longer changes the stream";
    EXPECT_TRUE(run_morvek({"-d"}, r.out).out == lines);
}

TEST(WideStreams, ResultsLargerThanTheirInputStayOnlyWithForce) {
    // Seven bytes of "a": four 9-bit codes in five bytes and three header bytes, at any width.
    for (const char* bits : {"-b13", "-b16"}) {
        SCOPED_TRACE(bits);
        ScratchDir dir;
        write_file(dir.file("seven"), "aaaaaaa");
        ProgramResult r = run_in(dir, {bits, "-v", "seven"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "seven: Compression: -14.28% -- file unchanged\n");
        EXPECT_FALSE(file_exists(dir.file("seven.Z")));
        r = run_in(dir, {bits, "-f", "seven"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(file_exists(dir.file("seven.Z")));
        EXPECT_EQ(run_morvek({"-d"}, read_file(dir.file("seven.Z"))).out, "aaaaaaa");
    }
}
