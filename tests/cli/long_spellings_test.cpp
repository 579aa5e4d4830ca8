// The long spellings of the option letters: each does what its letter does, wherever it stands,
// and every other word after two dashes stays the unknown flag it always was.
#include "tests/support/help_text.h"
#include "tests/support/run_cases.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace {

const std::string text = text_like(6000, 11);

// The same files for every run: text with a long extension, incompressible data, a CR LF text, a
// compressed file and a small tree.
void make_files(const ScratchDir& dir) {
    write_file(dir.file("NOTES.TXT"), text);
    write_file(dir.file("noise"), random_bytes(3000, 5));
    write_file(dir.file("crlf"), "one\r\ntwo\r\n" + text);
    write_file(dir.file("done.Z"), run_morvek({}, text).out);
    ASSERT_EQ(mkdir(dir.file("tree").c_str(), 0755), 0);
    write_file(dir.file("tree/a"), text);
}

struct Outcome {
    ProgramResult result;
    std::map<std::string, std::string> files;
};

Outcome run_with_files(const std::vector<std::string>& args, const std::string& input) {
    ScratchDir dir;
    make_files(dir);
    ProgramRun run;
    run.args = args;
    run.input = input;
    run.cwd = dir.path;
    Outcome outcome;
    outcome.result = run_program(run);
    outcome.files = tree_snapshot(dir.path);
    return outcome;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.result.out == b.result.out && a.result.err == b.result.err &&
           a.result.status == b.result.status && a.files == b.files;
}

}  // namespace

TEST(LongSpellings, GiveWhatTheirLettersGive) {
    const std::string stream = run_morvek({}, text).out;
    struct Pair {
        std::vector<std::string> long_form, letters, without;  // without: the option left out
        std::string input;
    };
    const std::vector<Pair> pairs = {
        {{"--decompress"}, {"-d"}, {}, stream},
        {{"--stdout", "NOTES.TXT"}, {"-c", "NOTES.TXT"}, {"NOTES.TXT"}, ""},
        {{"--to-stdout", "NOTES.TXT"}, {"-c", "NOTES.TXT"}, {"NOTES.TXT"}, ""},
        {{"--force", "noise"}, {"-f", "noise"}, {"noise"}, ""},
        {{"--keep", "NOTES.TXT"}, {"-k", "NOTES.TXT"}, {"NOTES.TXT"}, ""},
        {{"-v", "--quiet", "NOTES.TXT"}, {"-v", "-q", "NOTES.TXT"}, {"-v", "NOTES.TXT"}, ""},
        {{"--verbose", "NOTES.TXT"}, {"-v", "NOTES.TXT"}, {"NOTES.TXT"}, ""},
        {{"--recursive", "tree"}, {"-r", "tree"}, {"tree"}, ""},
        {{"--list", "done.Z"}, {"-l", "done.Z"}, {"done.Z"}, ""},
        {{"--test", "-v", "done.Z"}, {"-t", "-v", "done.Z"}, {"-v", "done.Z"}, ""},
        {{"--bits=10"}, {"-b10"}, {}, text},
        {{"--bits", "10"}, {"-b", "10"}, {}, text},
        {{"--no-header"}, {"-n"}, {}, text},
        {{"--no-name-char", "NOTES.TXT"}, {"-N", "NOTES.TXT"}, {"NOTES.TXT"}, ""},
        {{"--no-reset"}, {"-C"}, {}, text},
        {{"--convert", "crlf"}, {"-a", "crlf"}, {"crlf"}, ""},
        {{"--help"}, {"-h"}, {}, ""},
        // Anywhere among the operands, and together.
        {{"NOTES.TXT", "--keep"}, {"-k", "NOTES.TXT"}, {"NOTES.TXT"}, ""},
        {{"--decompress", "--keep", "--verbose", "done.Z"},
         {"-dkv", "done.Z"},
         {"-dv", "done.Z"},
         ""},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::PrintToString(p.long_form));
        Outcome long_run = run_with_files(p.long_form, p.input);
        EXPECT_TRUE(same(long_run, run_with_files(p.letters, p.input)));
        // Each word is taken for its option, not ignored.
        EXPECT_FALSE(same(long_run, run_with_files(p.without, p.input)));
    }
}

TEST(LongSpellings, OtherWordsStayAsTheyWere) {
    const std::string unknown = "Unknown flag: '-'; " + usage_text;
    const std::string nine_bits = run_morvek({"-b9"}, text).out;
    for (const RunCase& c : std::vector<RunCase>{
             // Whole words only: no shortening, no other case, no value where none is taken.
             {"Shortened", {"--decomp"}, text, "", unknown, 1},
             {"Lengthened", {"--keeps"}, text, "", unknown, 1},
             {"OtherCase", {"--Keep"}, text, "", unknown, 1},
             {"WithValue", {"--keep=yes"}, text, "", unknown, 1},
             {"BitsMisspelt", {"--bit=10"}, text, "", unknown, 1},
             {"BitsAtTheEnd", {"--bits"}, text, "", "Missing maxbits\n" + usage_text, 1},
             // --bits takes the next argument whatever it holds, as -b does.
             {"BitsTakesAWord", {"--bits", "--keep"}, text, nine_bits, "", 0},
             {"BitsWithText", {"--bits=v"}, text, nine_bits, "", 0},
             {"BitsEmpty", {"--bits="}, text, nine_bits, "", 0},
             {"AfterDoubleDashAFile",
              {"--", "--keep"},
              text,
              "",
              "--keep: No such file or directory\n",
              1},
         })
        expect_run(c);
}
