// The command line as a user meets it: options, help and version texts, exit statuses.
#include "tests/support/help_text.h"
#include "tests/support/run_cases.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string version_text =
    "$Header: morvek,v 4.0 85/07/30 12:50:00 ozz Release $\n"
    "Options: MSDOS, BITS = 12\n";

// ABABABA gives the codes 65 66 257 259 in block mode and 65 66 256 258 without; packed at 9
// bits, least significant bit first, into 36 bits, five bytes.
const std::string abababa = "ABABABA";
const std::string block_body("\x41\x84\x04\x1c\x08", 5);
const std::string plain_body("\x41\x84\x00\x14\x08", 5);
std::string header(int flags) {
    return std::string("\x1f\x9d", 2) + static_cast<char>(flags);
}
// Input 7 against output 3 + 5: (10000 * -1) / 7 = -1428.
const std::string abababa_stats = "Compression: -14.28%\n";

using Case = RunCase;

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) expect_run(c);
}

}  // namespace

// In filter mode the whole stream is written, larger or not: status 0.
TEST(CommandLine, EmptyInputGivesHeaderAlone) {
    ProgramResult r = run_morvek({"-v"}, "");
    EXPECT_EQ(r.out, std::string("\x1f\x9d\x8c", 3));
    EXPECT_EQ(r.err, "Compression: -200.00%\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, OptionLetters) {
    // Six line feeds: codes 10 257 258, 27 bits, four bytes. Counted plainly the input is 6 < 7 and
    // the result grew; with -a each line feed after the first counts 2, 11 > 7, a gain of 36.36%.
    const std::string six_lf(6, '\n');
    const std::string six_lf_body("\x0a\x02\x0a\x04", 4);
    check_cases({
        {"NoOptionsSilent", {}, abababa, header(0x8C) + block_body, "", 0},
        {"Statistics", {"-v"}, abababa, header(0x8C) + block_body, abababa_stats, 0},
        {"ConvertLinesCountsLineFeedsTwice",
         {"-a", "-v"},
         six_lf,
         header(0x8C) + six_lf_body,
         "Compression: 36.36%\n",
         0},
        {"WithoutConvertLines",
         {"-v"},
         six_lf,
         header(0x8C) + six_lf_body,
         "Compression: -16.66%\n",
         0},
        {"NoBlockMode", {"-C", "-v"}, abababa, header(0x0C) + plain_body, abababa_stats, 0},
        {"NoHeader", {"-n", "-v"}, abababa, block_body, abababa_stats, 0},
        {"NoHeaderAtNineBits", {"-nb9"}, abababa, block_body, "", 0},
        // f, F and N concern named files; a filter result that grew still gives 2.
        {"ForceAndNoSavedChar", {"-fFN"}, abababa, header(0x8C) + block_body, "", 0},
        // To standard output: the statistics are not written, the line end still is.
        {"ToStdoutWithStatistics", {"-c", "-v"}, abababa, header(0x8C) + block_body, "\n", 0},
        {"ToStdoutWithStatisticsOneArgument", {"-vc"}, abababa, header(0x8C) + block_body, "\n", 0},
        {"LaterLetterWinsQuiet", {"-vq"}, abababa, header(0x8C) + block_body, "", 0},
        {"LaterLetterWinsVerbose", {"-qv"}, abababa, header(0x8C) + block_body, abababa_stats, 0},
        {"LoneDashIgnored", {"-", "-v", "-"}, abababa, header(0x8C) + block_body, abababa_stats, 0},
        // Version at once, then the filter compression goes on.
        {"VersionThenCompression", {"-V"}, abababa, header(0x8C) + block_body, version_text, 0},
        {"VersionThenStatistics",
         {"-V", "-v"},
         abababa,
         header(0x8C) + block_body,
         version_text + abababa_stats,
         0},
        {"VersionTwice", {"-VV"}, "", header(0x8C), version_text + version_text, 0},
        {"Expand", {"-d"}, header(0x8C) + block_body, abababa, "", 0},
        {"ExpandWithoutHeader", {"-dn", "-b9"}, block_body, abababa, "", 0},
        {"ExpandWithoutBlockModeHeader", {"-d"}, header(0x0C) + plain_body, abababa, "", 0},
        {"ConflictDropsNoHeader",
         {"-C", "-n", "-v"},
         abababa,
         header(0x0C) + plain_body,
         "Cannot use -n and -C flags together; ignoring -n flag\n" + abababa_stats,
         0},
        {"ConflictOtherOrder",
         {"-nC"},
         abababa,
         header(0x0C) + plain_body,
         "Cannot use -n and -C flags together; ignoring -n flag\n",
         0},
    });
}

TEST(CommandLine, MaxbitsForms) {
    // The header's flags byte shows the width taken: 0x80 (block mode) | maxbits.
    struct Form {
        std::vector<std::string> args;
        int maxbits;
        bool statistics;
    };
    const std::vector<Form> forms = {
        {{"-b12"}, 12, false},
        {{"-b", "12"}, 12, false},
        {{"-vb12"}, 12, true},
        {{"-b9"}, 9, false},
        {{"-b", "10"}, 10, false},
        {{"-b11", "-v"}, 11, true},
        {{"-b13"}, 13, false},
        {{"-b16"}, 16, false},
        {{"-b17"}, 16, false},
        {{"-b99"}, 16, false},
        {{"-b65552"}, 16, false},  // low 16 bits 16
        {{"-b8"}, 9, false},
        {{"-b0"}, 9, false},
        {{"-b-5"}, 9, false},
        {{"-b", " +10"}, 10, false},
        {{"-b", "\t 11 bits"}, 11, false},
        {{"-b", "++10"}, 9, false},  // one sign only: "+10" after it is no digit
        {{"-b", ""}, 9, false},      // the next argument is taken even when empty
        {{"-b", "bits"}, 9, false},
        {{"-b65545"}, 9, false},        // low 16 bits 9
        {{"-b65548"}, 12, false},       // low 16 bits 12
        {{"-b32768"}, 9, false},        // -32768 as a 16-bit number
        {{"-b-65526"}, 10, false},      // -65526 is 10 in 16 bits
        {{"-b4294967306"}, 10, false},  // 2^32 + 10: past 32 bits, low 16 bits 10
        {{"-b", "-d"}, 9, false},       // -d is the number, not the option
        {{"-bv"}, 9, false},            // v is the number's text, silent stays on
        {{"-b12v"}, 12, false},         // the rest of the argument is not read as options
        {{"-vb", "10"}, 10, true},
        {{"-b", "10", "-b", "11"}, 11, false},
    };
    for (const Form& f : forms) {
        std::string shown;
        for (const std::string& a : f.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ProgramResult r = run_morvek(f.args, abababa);
        EXPECT_EQ(r.out, header(0x80 | f.maxbits) + block_body);
        EXPECT_EQ(r.err, f.statistics ? abababa_stats : "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(CommandLine, ParsingFailures) {
    // The help text follows the message on the same line; nothing is compressed.
    check_cases({
        {"UnknownFlag", {"-x"}, abababa, "", "Unknown flag: 'x'; " + usage_text, 1},
        {"UnknownFlagAfterGoodOnes", {"-vcx"}, abababa, "", "Unknown flag: 'x'; " + usage_text, 1},
        {"UnknownUpperCase", {"-D"}, abababa, "", "Unknown flag: 'D'; " + usage_text, 1},
        {"UnknownBeforeOperand",
         {"-v", "-j", "file"},
         abababa,
         "",
         "Unknown flag: 'j'; " + usage_text,
         1},
        {"VersionBeforeUnknown",
         {"-Vy"},
         abababa,
         "",
         version_text + "Unknown flag: 'y'; " + usage_text,
         1},
        {"MissingMaxbits", {"-b"}, abababa, "", "Missing maxbits\n" + usage_text, 1},
        {"MissingMaxbitsAfterLetters",
         {"-v", "-cb"},
         abababa,
         "",
         "Missing maxbits\n" + usage_text,
         1},
        {"MissingMaxbitsAfterVersion",
         {"-Vb"},
         abababa,
         "",
         version_text + "Missing maxbits\n" + usage_text,
         1},
    });
}

TEST(CommandLine, LongOptionsAndEndOfOptions) {
    const std::string stream = header(0x8C) + block_body;
    const std::string nine_bits = header(0x89) + block_body;
    check_cases({
        {"Help", {"--help"}, abababa, long_help_text, "", 0},
        {"Version", {"--version"}, abababa, version_text, "", 0},
        {"LettersBeforeHelpStillApply", {"-V", "--help"}, "", long_help_text, version_text, 0},
        {"HelpEndsTheWalk", {"--help", "-x", "--version"}, "", long_help_text, "", 0},
        {"VersionEndsTheWalk", {"--version", "-b"}, "", version_text, "", 0},
        {"UnknownBeforeHelp", {"-x", "--help"}, "", "", "Unknown flag: 'x'; " + usage_text, 1},
        // -h is --help as a letter: it ends the walk where it stands, even inside an argument.
        {"HelpLetter", {"-h"}, abababa, long_help_text, "", 0},
        {"HelpLetterAfterLetters", {"-V", "-vh", "-x"}, "", long_help_text, version_text, 0},
        {"HelpLetterEndsItsArgument", {"-hx"}, "", long_help_text, "", 0},
        {"UnknownBeforeHelpLetter", {"-xh"}, "", "", "Unknown flag: 'x'; " + usage_text, 1},
        {"HelpLetterTakenAsMaxbits", {"-bh"}, abababa, nine_bits, "", 0},
        // Any other word after two dashes is read letter by letter, as it always was.
        {"OtherWord", {"--frobnicate"}, abababa, "", "Unknown flag: '-'; " + usage_text, 1},
        {"ShortenedHelp", {"--hel"}, abababa, "", "Unknown flag: '-'; " + usage_text, 1},
        {"HelpWithValue", {"--help=all"}, abababa, "", "Unknown flag: '-'; " + usage_text, 1},
        {"ThreeDashes", {"---"}, abababa, "", "Unknown flag: '-'; " + usage_text, 1},
        {"DashesAfterLetters", {"-v--"}, abababa, "", "Unknown flag: '-'; " + usage_text, 1},
        // -b takes the next argument whatever it holds, these words included.
        {"HelpTakenAsMaxbits", {"-b", "--help"}, abababa, nine_bits, "", 0},
        {"DoubleDashTakenAsMaxbits", {"-b", "--", "-v"}, abababa, nine_bits, abababa_stats, 0},
        {"DoubleDashAloneIsFilterMode", {"--"}, abababa, stream, "", 0},
        {"OptionsBeforeDoubleDash", {"-v", "--"}, abababa, stream, abababa_stats, 0},
        {"OptionAfterDoubleDashIsAFile",
         {"--", "-v"},
         abababa,
         "",
         "-v: No such file or directory\n",
         1},
        {"HelpAfterDoubleDashIsAFile",
         {"--", "--help"},
         abababa,
         "",
         "--help: No such file or directory\n",
         1},
        {"SecondDoubleDashIsAFile",
         {"--", "--"},
         abababa,
         "",
         "--: No such file or directory\n",
         1},
    });
}

TEST(CommandLine, LongOptionOutputFailure) {
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        ProgramRun run;
        run.args = {word};
        run.stdout_path = "/dev/full";
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.err, "No space left on device\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(CommandLine, NamesStartingWithADashAfterDoubleDash) {
    ScratchDir dir;
    const std::string text = text_like(5000, 5);
    write_file(dir.file("-x"), text);
    write_file(dir.file("-"), text);
    ProgramRun run;
    run.cwd = dir.path;
    run.args = {"-v", "--", "-x", "-"};
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("-x: Compression: "), 0u) << r.err;
    EXPECT_NE(r.err.find("-- replaced with -x.Z\n-: Compression: "), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("-x")));
    EXPECT_FALSE(file_exists(dir.file("-")));
    ASSERT_TRUE(file_exists(dir.file("-x.Z")));
    ASSERT_TRUE(file_exists(dir.file("-.Z")));

    run.args = {"-d", "--", "-x.Z", "-"};
    r = run_program(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("-x")), text);
    EXPECT_EQ(read_file(dir.file("-")), text);
}

TEST(CommandLine, ProgramNameSetsMode) {
    // u or U expands; z or Z expands to standard output; only the base name's first letter counts.
    struct Name {
        const char* argv0;
        bool expands;
    };
    const std::vector<Name> names = {
        {"unmorvek", true},
        {"Unmorvek", true},
        {"zmorvek", true},
        {"Zmorvek", true},
        {"/usr/local/bin/unmv", true},
        {"C:\\BIN\\UNMV.EXE", true},
        {"A:zmv", true},
        {"u/morvek", false},
        {"morvek", false},
        {"xu", false},
        {"/z/u/morvek", false},
    };
    const std::string stream = header(0x8C) + block_body;
    for (const Name& n : names) {
        SCOPED_TRACE(n.argv0);
        ProgramRun run;
        run.argv0 = n.argv0;
        run.args = {"-v"};
        run.input = n.expands ? stream : abababa;
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.out, n.expands ? abababa : stream);
        EXPECT_EQ(r.err, n.expands ? "" : abababa_stats);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(CommandLine, NoGainDecision) {
    // Four line feeds give the codes 10 257 10, 27 bits, four bytes: output_tally 7. Counted
    // with -a the input is 1 + 3 * 2 = 7 too, and equal counts are no loss.
    const std::string four_lf_out = header(0x8C) + std::string("\x0a\x02\x2a\x00", 4);
    check_cases({
        // The percentage shows the loss; the status stays 0 in filter mode.
        // 'A' 'B': 65 66 in three bytes, 6 against 2: (10000 * -4) / 2.
        {"Grown",
         {"-v"},
         "AB",
         header(0x8C) + std::string("\x41\x84\x00", 3),
         "Compression: -200.00%\n",
         0},
        {"EqualCountsGiveZero",
         {"-a", "-v"},
         std::string(4, '\n'),
         four_lf_out,
         "Compression: 0.00%\n",
         0},
        {"SameInputCountedPlainly",
         {"-v"},
         std::string(4, '\n'),
         four_lf_out,
         "Compression: -75.00%\n",
         0},
    });
}

TEST(CommandLine, ResultSlightlyLargerThanMillionBytesPrintsZeroWithoutMinus) {
    // 700000 noise bytes grow by about 40%; the NULs after them shrink to almost nothing. This
    // many NULs leave the output 60 bytes above the input: (10000 * -60) / 987792 is 0.
    std::string input(700000, '\0');
    uint32_t x = 1;
    for (char& c : input) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    input.append(287792, '\0');
    ProgramResult r = run_morvek({"-v"}, input);
    ASSERT_GT(r.out.size(), input.size());
    ASSERT_LT(r.out.size() - input.size(), 100u);
    EXPECT_EQ(r.err, "Compression: 0.00%\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, OutputFailureNamesSystemError) {
    // In filter mode out_name is empty, so the message is the system's text alone.
    ProgramRun run;
    run.args = {"-v"};
    run.input = std::string(300000, 'x');
    run.stdout_path = "/dev/full";
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.err, "No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, InterruptEndsWithStatusOneAndNoMessage) {
    // The version text shows that parsing, and so the handler's installation, is done; the
    // program then waits on its open input when the interrupt comes.
    int in_pipe[2], err_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    ASSERT_EQ(pipe(err_pipe), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(err_pipe[1], 2);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        for (int fd : {in_pipe[0], in_pipe[1], err_pipe[0], err_pipe[1], null_fd}) close(fd);
        execl(morvek_binary().c_str(), "morvek", "-V", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in_pipe[0]);
    close(err_pipe[1]);
    std::string err;
    char chunk[4096];
    while (err.size() < version_text.size()) {
        ssize_t got = read(err_pipe[0], chunk, sizeof chunk);
        if (got <= 0) break;
        err.append(chunk, static_cast<size_t>(got));
    }
    ASSERT_EQ(err, version_text);
    ASSERT_EQ(write(in_pipe[1], "some input", 10), 10);
    kill(pid, SIGINT);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ssize_t more = read(err_pipe[0], chunk, sizeof chunk);
    close(in_pipe[1]);
    close(err_pipe[0]);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_EQ(more, 0);
}
