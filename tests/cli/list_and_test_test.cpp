// -l and -t: compressed files and standard input expanded only to count, with the listing's
// figures against the real sizes, damage in the line or the message and status 1, and nothing
// written or removed.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Codes 65, 400, 258 at 9 bits: a chain through an entry no stream defines.
const std::string damaged_stream("\x1f\x9d\x8c\x41\x20\x0b\x04", 7);

const std::string text = text_like(20000, 7);
const std::string other = binary_like(9000, 2);

std::string line(const std::string& compressed, const std::string& expanded,
                 const std::string& ratio, const std::string& bits, const std::string& mode,
                 const std::string& name) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%12s %11s %8s %4s %-5s %s\n", compressed.c_str(),
                  expanded.c_str(), ratio.c_str(), bits.c_str(), mode.c_str(), name.c_str());
    return buffer;
}

const std::string header_line = line("compressed", "expanded", "ratio", "bits", "mode", "name");

// The share saved, as the statistics of -v give it for the same counts.
std::string ratio(int64_t compressed, int64_t expanded) {
    int64_t q = 10000 * (expanded - compressed) / expanded;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%" PRId64 ".%02" PRId64 "%%", q < 0 ? "-" : "",
                  (q < 0 ? -q : q) / 100, (q < 0 ? -q : q) % 100);
    return buffer;
}

int64_t size_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_size;
}

// Files made by the program itself: NOTES.TXT compressed in place (its header keeps the T), and
// DATA at 10 bits without resets.
void make_files(const ScratchDir& dir) {
    write_file(dir.file("NOTES.TXT"), text);
    write_file(dir.file("DATA"), other);
    ASSERT_EQ(run_in(dir, {"NOTES.TXT"}).status, 0);
    ASSERT_EQ(run_in(dir, {"-b10", "-C", "DATA"}).status, 0);
    write_file(dir.file("bad.Z"), damaged_stream);
    write_file(dir.file("text.Z"), "not compressed");
    write_file(dir.file("empty.Z"), run_morvek({}, "").out);
}

}  // namespace

TEST(List, FiguresAgainstTheRealSizes) {
    ScratchDir dir;
    make_files(dir);
    const int64_t notes = size_of(dir.file("NOTES.TXZ"));
    const int64_t data = size_of(dir.file("DATA.Z"));
    const int64_t text_size = static_cast<int64_t>(text.size());
    const int64_t other_size = static_cast<int64_t>(other.size());
    // The ratio is figured as the statistics of compression are: filter mode's stream of the same
    // text is the file less its saved character.
    const std::string notes_stats = run_morvek({"-v"}, text).err;
    EXPECT_EQ("Compression: " + ratio(notes - 1, text_size) + "\n", notes_stats);

    const std::string notes_line = line(std::to_string(notes), std::to_string(text_size),
                                        ratio(notes, text_size), "12", "block", "NOTES.TXT");
    const std::string data_line = line(std::to_string(data), std::to_string(other_size),
                                       ratio(data, other_size), "10", "plain", "DATA");
    const auto before = tree_snapshot(dir.path);
    struct Case {
        std::vector<std::string> args;
        std::string input, out, err;
        int status;
    };
    const std::vector<Case> cases = {
        // One stream: no total line. Operands are completed as expansion completes them.
        {{"-l", "NOTES.TXZ"}, "", header_line + notes_line, "", 0},
        {{"-l", "NOTES.TXT"}, "", header_line + notes_line, "", 0},
        {{"-l", "NOTES.TXZ", "DATA"},
         "",
         header_line + notes_line + data_line +
             line(std::to_string(notes + data), std::to_string(text_size + other_size),
                  ratio(notes + data, text_size + other_size), "", "", "(total)"),
         "",
         0},
        // -v changes nothing in a listing.
        {{"-lv", "NOTES.TXZ", "DATA"},
         "",
         header_line + notes_line + data_line +
             line(std::to_string(notes + data), std::to_string(text_size + other_size),
                  ratio(notes + data, text_size + other_size), "", "", "(total)"),
         "",
         0},
        // An empty expansion has no share saved.
        {{"-l", "empty.Z"}, "", header_line + line("3", "0", "-", "12", "block", "empty"), "", 0},
        // Damage is shown in its line and left out of the total; the run ends with 1.
        {{"-l", "bad.Z", "DATA.Z"},
         "",
         header_line + line("7", "damaged", "-", "12", "block", "bad") + data_line +
             line(std::to_string(data), std::to_string(other_size), ratio(data, other_size), "", "",
                  "(total)"),
         "",
         1},
        // A stream that is not one gets expansion's message and no line.
        {{"-l", "text.Z", "DATA.Z"},
         "",
         header_line + data_line,
         "text.Z: not in compressed format\n",
         1},
        {{"-l", "text.Z"}, "", "", "text.Z: not in compressed format\n", 1},
        // Standard input, expanded to standard output.
        {{"-l"},
         read_file(dir.file("DATA.Z")),
         header_line + line(std::to_string(data), std::to_string(other_size),
                            ratio(data, other_size), "10", "plain", "stdout"),
         "",
         0},
        {{"-l"},
         damaged_stream,
         header_line + line("7", "damaged", "-", "12", "block", "stdout"),
         "",
         1},
        {{"-l"}, "not compressed", "", "stdin: not in compressed format\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProgramResult r = run_in(dir, c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(tree_snapshot(dir.path) == before);
    }
}

TEST(List, WalksATreeWithR) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("t").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("t/s").c_str(), 0755), 0);
    write_file(dir.file("t/s/a.Z"), run_morvek({}, text).out);
    write_file(dir.file("t/plain"), text);
    write_file(dir.file("t/b.Z"), run_morvek({}, other).out);
    const int64_t a = size_of(dir.file("t/s/a.Z"));
    const int64_t b = size_of(dir.file("t/b.Z"));
    const int64_t ts = static_cast<int64_t>(text.size());
    const int64_t os = static_cast<int64_t>(other.size());
    ProgramResult r = run_in(dir, {"-lr", "t"});
    EXPECT_EQ(
        r.out,
        header_line +
            line(std::to_string(b), std::to_string(os), ratio(b, os), "12", "block", "t/b") +
            line(std::to_string(a), std::to_string(ts), ratio(a, ts), "12", "block", "t/s/a") +
            line(std::to_string(a + b), std::to_string(ts + os), ratio(a + b, ts + os), "", "",
                 "(total)"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Testing, ExpandsToNothingAndReportsDamage) {
    ScratchDir dir;
    make_files(dir);
    const auto before = tree_snapshot(dir.path);
    struct Case {
        std::vector<std::string> args;
        std::string input, err;
        int status;
    };
    const std::vector<Case> cases = {
        {{"-t", "NOTES.TXZ", "DATA"}, "", "", 0},
        {{"-tv", "NOTES.TXZ", "DATA"}, "", "NOTES.TXZ: OK\nDATA.Z: OK\n", 0},
        {{"-t", "bad.Z", "DATA"}, "", "bad.Z: damaged compressed data, expansion stopped\n", 1},
        {{"-tv", "DATA", "bad.Z"},
         "",
         "DATA.Z: OK\nbad.Z: damaged compressed data, expansion stopped\n",
         1},
        {{"-t", "text.Z"}, "", "text.Z: not in compressed format\n", 1},
        {{"-t", "missing"}, "", "missing.Z: No such file or directory\n", 1},
        // With -c the stream is still only tested: nothing reaches standard output.
        {{"-tc", "DATA"}, "", "", 0},
        {{"-t"}, read_file(dir.file("DATA.Z")), "", 0},
        {{"-tv"}, read_file(dir.file("DATA.Z")), "stdin: OK\n", 0},
        {{"-t"}, damaged_stream, "stdin: damaged compressed data, expansion stopped\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProgramResult r = run_in(dir, c.args, c.input);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(tree_snapshot(dir.path) == before);
    }
}

TEST(List, AListingThatCannotBeWrittenEndsTheRun) {
    ScratchDir dir;
    make_files(dir);
    ProgramRun run;
    run.args = {"-l", "DATA", "NOTES.TXT"};
    run.cwd = dir.path;
    run.stdout_path = "/dev/full";
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.err, "stdout: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}
