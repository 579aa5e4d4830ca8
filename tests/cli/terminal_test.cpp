// Runs with a pseudo-terminal on standard input, output or error: compressed data is neither
// written to nor read from a terminal, and long work with -v shows a progress line that leaves
// the screen as it would be without it.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string refused_output =
    "stdout: is a terminal, compressed data not written (-f writes it anyway)\n";
const std::string refused_input = "stdin: is a terminal, no compressed data to expand\n";

const std::string sample = text_like(20000, 7);

// What a terminal shows for bytes written to it: carriage return, line feed, erase to the end of
// the line ("\033[K") and plain characters; enough for what morvek writes.
std::string screen(const std::string& shown) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        std::string& line = lines.back();
        char c = shown[k];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (shown.compare(k, 3, "\033[K") == 0) {
            line.resize(column);
            k += 2;
        } else {
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    std::string all;
    for (size_t k = 0; k < lines.size(); ++k) all += (k ? "\n" : "") + lines[k];
    return all;
}

// Reads a size as the progress line writes it ("123 B", "4.5 MiB") at text[at]; false if none.
bool skip_size(const std::string& text, size_t& at) {
    size_t digits = at;
    while (digits < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
        ++digits;
    if (digits == at) return false;
    for (const char* unit : {" B", " KiB", " MiB", " GiB"}) {
        if (text.compare(digits, std::strlen(unit), unit) == 0) {
            at = digits + std::strlen(unit);
            return true;
        }
    }
    return false;
}

// "<label>: <size> read, <size> written" and, when share is set, ", <n>%".
bool is_status_text(const std::string& text, const std::string& label, bool share) {
    size_t at = label.size() + 2;
    if (text.compare(0, at, label + ": ") != 0 || !skip_size(text, at)) return false;
    if (text.compare(at, 7, " read, ") != 0) return false;
    at += 7;
    if (!skip_size(text, at) || text.compare(at, 8, " written") != 0) return false;
    at += 8;
    if (!share) return at == text.size();
    if (text.compare(at, 2, ", ") != 0 || text.back() != '%' || text.size() < at + 4) return false;
    for (size_t k = at + 2; k + 1 < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    return true;
}

// The texts drawn from the start of a line and ended by an erase: "\r<text>\033[K".
std::vector<std::string> status_lines(const std::string& shown) {
    std::vector<std::string> found;
    for (size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1)) {
        size_t end = shown.find("\033[K", at);
        if (end == std::string::npos) break;
        std::string text = shown.substr(at + 1, end - at - 1);
        if (!text.empty() && text.find_first_of("\r\n") == std::string::npos &&
            text.find(" read, ") != std::string::npos)
            found.push_back(text);
    }
    return found;
}

// "Compression: <n>.<nn>% -- replaced with <name>\n".
bool is_report_tail(const std::string& text, const std::string& out_name) {
    const std::string head = "Compression: ", tail = "% -- replaced with " + out_name + "\n";
    if (text.size() < head.size() + 4 + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
    size_t dot = number.find('.');
    if (dot == std::string::npos || dot == 0 || number.size() - dot != 3) return false;
    for (size_t k = 0; k < number.size(); ++k)
        if (k != dot && !std::isdigit(static_cast<unsigned char>(number[k]))) return false;
    return true;
}

// Starts a writer that hands data to a pipe in pieces, pause_ms apart; returns the read end.
int slow_input(const std::string& data, size_t pieces, int pause_ms, pid_t* writer) {
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    *writer = fork();
    if (*writer < 0) std::abort();
    if (*writer == 0) {
        close(ends[0]);
        size_t step = (data.size() + pieces - 1) / pieces;
        for (size_t at = 0; at < data.size(); at += step) {
            size_t len = std::min(step, data.size() - at);
            for (size_t done = 0; done < len;) {
                ssize_t put = write(ends[1], data.data() + at + done, len - done);
                if (put <= 0) _exit(1);
                done += static_cast<size_t>(put);
            }
            usleep(static_cast<useconds_t>(pause_ms) * 1000);
        }
        _exit(0);
    }
    close(ends[1]);
    return ends[0];
}

// Runs the program on input handed over slowly, for about 1.5 seconds.
ProgramResult run_slowly(ProgramRun run, const std::string& input) {
    pid_t writer;
    run.stdin_fd = slow_input(input, 15, 100, &writer);
    run.timeout_seconds = 120;
    ProgramResult r = run_program(run);
    close(run.stdin_fd);
    waitpid(writer, nullptr, 0);
    return r;
}

}  // namespace

TEST(Terminal, CompressedDataNeverMeetsATerminalUnlessForced) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> terminal;
        std::string input;
        std::string argv0;
        int status;
        std::string err;
        bool writes_stream;  // the terminal gets the compressed stream of sample, nothing else
    };
    const std::string stream = run_morvek({}, sample).out;
    ASSERT_GT(stream.size(), 3u);
    const std::vector<Case> cases = {
        {"FilterRefused", {"-v"}, {1}, sample, "", 1, refused_output, false},
        {"ToStdoutRefusedBeforeAnyOperand", {"-c", "DATA"}, {1}, "", "", 1, refused_output, false},
        {"NoHeaderToo", {"-n"}, {1}, sample, "", 1, refused_output, false},
        {"FilterForced", {"-f"}, {1}, sample, "", 0, "", true},
        {"ToStdoutForced", {"-cF", "DATA"}, {1}, "", "", 0, "", true},
        {"ExpandFromTerminalRefused", {"-d"}, {0}, "", "", 1, refused_input, false},
        {"ForceDoesNotHelpExpansion", {"-df"}, {0}, "", "", 1, refused_input, false},
        {"ExpandingNameRefusedToo", {"-v"}, {0}, "", "zmorvek", 1, refused_input, false},
        // Expanded data may go to the terminal, but the terminal input is still refused.
        {"TerminalOnBothEnds", {"-d"}, {0, 1}, "", "", 1, refused_input, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir.file("DATA"), sample);
        ProgramRun run;
        run.args = c.args;
        run.input = c.input;
        run.cwd = dir.path;
        run.argv0 = c.argv0;
        run.terminal_handles = c.terminal;
        // A program that waited for typed input would be killed here.
        run.timeout_seconds = 10;
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.terminal, c.writes_stream ? stream : "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir.file("DATA")), sample);
        EXPECT_FALSE(file_exists(dir.file("DATA.Z")));
    }
}

TEST(Terminal, ExpandedDataMayGoToATerminal) {
    ScratchDir dir;
    const std::string stream = run_morvek({}, sample).out;
    write_file(dir.file("DATA.Z"), stream);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-dc", "DATA.Z"}, {"-d"}}) {
        SCOPED_TRACE(args[0]);
        ProgramRun run;
        run.args = args;
        run.input = args.size() == 1 ? stream : "";
        run.cwd = dir.path;
        run.terminal_handles = {1};
        run.timeout_seconds = 60;
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.terminal, sample);
        EXPECT_TRUE(file_exists(dir.file("DATA.Z")));
    }
}

struct ProgressCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> terminal;
    bool expand;
    bool progress;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

// One case per test, so that the runs of a second and a half each go side by side.
class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, OnlyOnATerminalAndGoneBeforeTheLastLine) {
    const ProgressCase& c = GetParam();
    const std::string input = text_like(15 * 65536, 11);
    const ProgramResult plain = run_morvek({"-v"}, input);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.err.rfind("Compression: ", 0), 0u);
    const std::string packed = plain.out;

    ProgramRun run;
    run.args = c.args;
    run.terminal_handles = c.terminal;
    ProgramResult r = run_slowly(run, c.expand ? packed : input);
    EXPECT_EQ(r.status, 0);
    const std::string want_err = c.args.empty() || c.expand ? "" : plain.err;
    const std::string want_data = c.expand ? input : packed;
    bool err_on_terminal = !c.terminal.empty() && c.terminal.back() == 2;
    bool data_on_terminal = !c.terminal.empty() && c.terminal.front() == 1;
    EXPECT_EQ(data_on_terminal ? r.terminal.substr(0, want_data.size()) : r.out, want_data);
    std::string err =
        err_on_terminal ? r.terminal.substr(data_on_terminal ? want_data.size() : 0) : r.err;
    std::vector<std::string> lines = status_lines(err);
    if (!c.progress) {
        EXPECT_EQ(err, want_err);
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_FALSE(lines.empty()) << testing::PrintToString(err);
    for (const std::string& line : lines) EXPECT_TRUE(is_status_text(line, "stdin", false)) << line;
    // The bytes after the last erase are the usual ones, and the screen shows only them.
    size_t erased = err.rfind("\r\033[K");
    ASSERT_NE(erased, std::string::npos);
    EXPECT_EQ(err.substr(erased + 4), want_err);
    EXPECT_EQ(screen(err), screen(want_err));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, Progress,
    testing::Values(
        ProgressCase{"Compress", {"-v"}, {2}, false, true},
        // Expansion with -v writes nothing at the end: the line must still be erased.
        ProgressCase{"Expand", {"-dv"}, {2}, true, true},
        // The workers take the input from the main thread's reads, where the clock is looked at.
        ProgressCase{"ExpandOnThreads", {"-dv", "-T4"}, {2}, true, true},
        ProgressCase{"NotATerminal", {"-v"}, {}, false, false},
        ProgressCase{"WithoutVerbose", {}, {2}, false, false},
        // The data shares the terminal: a line drawn over it would spoil it.
        ProgressCase{"DataOnTheSameTerminal", {"-fv"}, {1, 2}, false, false}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST(Terminal, ProgressOfANamedFileShowsTheShareDone) {
    // Large enough for more than a second of work even on a fast machine: 800 MiB, the same
    // 200 MiB of text four times over (the encoder's dictionary is far too small to notice).
    ScratchDir dir;
    {
        const std::string part = text_like(size_t{200} << 20, 3);
        std::ofstream big(dir.file("BIG"), std::ios::binary);
        for (int k = 0; k < 4; ++k)
            big.write(part.data(), static_cast<std::streamsize>(part.size()));
        ASSERT_TRUE(big.good());
    }
    ProgramRun run;
    run.args = {"-v", "BIG"};
    run.cwd = dir.path;
    run.terminal_handles = {2};
    run.timeout_seconds = 600;
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = status_lines(r.terminal);
    ASSERT_FALSE(lines.empty()) << testing::PrintToString(r.terminal);
    for (const std::string& line : lines) EXPECT_TRUE(is_status_text(line, "BIG", true)) << line;
    // The line began with the name before the progress came, and it does again afterwards.
    EXPECT_EQ(r.terminal.rfind("BIG: \r", 0), 0u);
    size_t erased = r.terminal.rfind("\rBIG: \033[K");
    ASSERT_NE(erased, std::string::npos);
    const std::string report = r.terminal.substr(erased + 9);
    EXPECT_TRUE(is_report_tail(report, "BIG.Z")) << testing::PrintToString(report);
    EXPECT_EQ(screen(r.terminal), screen("BIG: " + report));
    EXPECT_TRUE(file_exists(dir.file("BIG.Z")));
}
