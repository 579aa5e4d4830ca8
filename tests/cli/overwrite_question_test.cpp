// The overwrite question answered on a terminal, keys and Enter as a person types them; and the
// question's end when handle 2 cannot be read.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string sample = [] {
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "a line of text to be compressed, line " + std::to_string(i % 5) + "\n";
    return text;
}();

const char question[] = "DATA.Z already exists; do you wish to overwrite DATA.Z (y or n)? ";

// Reads what the terminal shows until text has appeared (or the program has gone).
bool read_until(int master, std::string& shown, const std::string& text) {
    char chunk[512];
    while (shown.find(text) == std::string::npos) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return false;
        ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0) return false;
        shown.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

struct TerminalRun {
    std::string shown;
    int status;
};

// Runs morvek DATA in dir on a new terminal and types keys once the question is up.
TerminalRun answer_on_terminal(const ScratchDir& dir, const std::string& keys) {
    TerminalRun result;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) std::abort();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        execl(morvek_binary().c_str(), morvek_binary().c_str(), "DATA",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_TRUE(read_until(master, result.shown, question)) << result.shown;
    EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    read_until(master, result.shown, "\x01never shown");  // to the end of the program's output
    close(master);
    result.status = wait_program(pid);
    return result;
}

}  // namespace

TEST(OverwriteQuestion, OnlyALowerCaseYOverwrites) {
    struct Case {
        const char* keys;  // \r is the Enter key
        bool overwritten;
    };
    const Case cases[] = {
        {"y\r", true},     {"yes\r", true}, {"Y\r", false},
        {"\r", false},     {"n\r", false},  {"\x04", false},  // end of input at once
        {"\x1a\r", false},                                    // Ctrl-Z ends the input too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
        ScratchDir dir;
        write_file(dir.file("DATA"), sample);
        // The old output is a link to someone else's file, which must survive either way.
        write_file(dir.file("victim"), "not to be written");
        ASSERT_EQ(symlink("victim", dir.file("DATA.Z").c_str()), 0);

        TerminalRun run = answer_on_terminal(dir, c.keys);
        EXPECT_EQ(run.status, c.overwritten ? 0 : 2);
        EXPECT_EQ(read_file(dir.file("victim")), "not to be written");
        bool refused = run.shown.find("\tnot overwritten\r\n") != std::string::npos;
        EXPECT_EQ(refused, !c.overwritten) << run.shown;
        if (c.overwritten) {
            struct stat st;
            ASSERT_EQ(lstat(dir.file("DATA.Z").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(run_morvek({"-d"}, read_file(dir.file("DATA.Z"))).out, sample);
            EXPECT_FALSE(file_exists(dir.file("DATA")));
        } else {
            EXPECT_EQ(read_file(dir.file("DATA")), sample);
            char target[16] = {};
            EXPECT_EQ(readlink(dir.file("DATA.Z").c_str(), target, sizeof target - 1), 6);
            EXPECT_STREQ(target, "victim");
        }
    }
}

TEST(OverwriteQuestion, UnreadableHandleTwoEndsTheQuestionUnanswered) {
    // Here handle 2 is the write end of a pipe: reading it fails.
    ScratchDir dir;
    write_file(dir.file("DATA"), sample);
    write_file(dir.file("DATA.Z"), "old");
    ProgramRun run;
    run.args = {"DATA"};
    run.cwd = dir.path;
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(question) + "stderr: Bad file descriptor\n\tnot overwritten\n");
    EXPECT_EQ(read_file(dir.file("DATA.Z")), "old");
    EXPECT_EQ(read_file(dir.file("DATA")), sample);
}
