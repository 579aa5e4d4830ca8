// Streams of 13 to 16 bits, which morvek reads but never writes, through the program: named files
// (names, modes, times, removal), -c, headerless streams with -d -n -b, and damage at 16 bits.
// The streams come from the test writer; filter-mode round trips of every width and kind of data
// are in tests/model/wide_streams.py.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string wide_stream(const std::string& data, int bits, bool block_mode = true, bool header = true) {
    WideWriter writer;
    return wide_compress(writer, data, {bits, block_mode, header});
}

ProgramResult run_in(const ScratchDir& dir, const std::vector<std::string>& args) {
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path;
    return run_program(run);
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
            std::string stream = wide_stream(data, bits, block_mode);
            stream = stream.substr(0, 2) + static_cast<char>(stream[2] | 0x20) + 'T' + stream.substr(3);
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
    const std::string text = text_like(300000, 4), binary = binary_like(200000, 5), runs = nul_runs(500000, 6);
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
    for (const char* name : {"a.Z", "m.Z", "n.Z", "b.Z", "c.Z"}) EXPECT_TRUE(file_exists(dir.file(name)));
    for (const char* name : {"a", "m", "n", "b", "c"}) EXPECT_FALSE(file_exists(dir.file(name)));
}

TEST(WideStreams, HeaderlessStreamsTakeTheWidthFromTheCommandLine) {
    const std::string data = text_random_mix(400000, 7);
    const std::string stream = wide_stream(data, 16, true, false);
    ProgramResult r = run_morvek({"-d", "-n", "-b", "16"}, stream);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == data);
    // Above 16, -b is held to 16 when expanding, as it is held to 12 when compressing.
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
