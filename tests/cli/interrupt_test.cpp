// Ctrl-C (the interrupt signal), kill (SIGTERM) and a hang-up (SIGHUP) while a large named file is
// being coded, on one thread or several: the file being written goes, the input stays whole, the
// status is 1; with -c no file is removed at all. A signal the parent ignores stays ignored, and an
// interrupt while the overwrite question waits touches no file.
#include "tests/support/run_program.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Text of random words, large enough to take a good part of a second to code.
std::string large_text() {
    std::string text;
    text.reserve(32u << 20);
    uint32_t state = 12345;
    while (text.size() < (32u << 20)) {
        state = state * 1103515245u + 12345u;
        int length = 2 + static_cast<int>((state >> 16) % 8);
        for (int k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            text.push_back(static_cast<char>('a' + (state >> 16) % 26));
        }
        text.push_back(' ');
    }
    return text;
}

off_t size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Starts morvek, waits until ready() holds (the coding is under way), sends it signal_number.
template <typename Ready>
int signal_when(const ScratchDir& dir, const std::vector<std::string>& args, int signal_number,
                Ready ready) {
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path;
    int pid = start_program(run, dir.file("stdout"), dir.file("stderr"));
    // Sent after twenty seconds in any case, so that a program that never gets ready fails the
    // test.
    for (int waited = 0; waited < 40000 && !ready(); ++waited) usleep(500);
    kill(pid, signal_number);
    return wait_program(pid);
}

template <typename Ready>
int interrupt_when(const ScratchDir& dir, const std::vector<std::string>& args, Ready ready) {
    return signal_when(dir, args, SIGINT, ready);
}

}  // namespace

TEST(Interrupt, LeavesTheInputWholeAndNoOutput) {
    const std::string text = large_text();
    ProgramResult compressed = run_morvek({}, text);
    ASSERT_EQ(compressed.status, 0);
    const std::string& stream = compressed.out;
    // On one thread and on several (whose workers must never take the signal from the thread
    // that keeps the record of the file being written).
    for (const char* threads : {"-T1", "-T4"})
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(strsignal(signal_number));
            SCOPED_TRACE(threads);
            ScratchDir dir;
            write_file(dir.file("BIG"), text);
            int status = signal_when(dir, {threads, "BIG"}, signal_number,
                                     [&] { return !temporary_for(dir.path, "BIG.Z").empty(); });
            EXPECT_EQ(status, 1);
            EXPECT_EQ(folder_entries(dir.path),
                      (std::vector<std::string>{"BIG", "stderr", "stdout"}));
            EXPECT_TRUE(read_file(dir.file("BIG")) == text);
            EXPECT_EQ(read_file(dir.file("stderr")), "");

            unlink(dir.file("BIG").c_str());
            write_file(dir.file("BIG.Z"), stream);
            status = signal_when(dir, {"-d", threads, "BIG"}, signal_number,
                                 [&] { return !temporary_for(dir.path, "BIG").empty(); });
            EXPECT_EQ(status, 1);
            EXPECT_EQ(folder_entries(dir.path),
                      (std::vector<std::string>{"BIG.Z", "stderr", "stdout"}));
            EXPECT_TRUE(read_file(dir.file("BIG.Z")) == stream);
        }
}

TEST(Interrupt, WithStdoutRemovesNothing) {
    const std::string text = large_text();
    ScratchDir dir;
    write_file(dir.file("BIG"), text);
    // The name the output would have had without -c.
    write_file(dir.file("BIG.Z"), "an older compressed file");
    int status =
        interrupt_when(dir, {"-c", "BIG"}, [&] { return size_of(dir.file("stdout")) > 0; });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(read_file(dir.file("BIG")) == text);
    EXPECT_EQ(read_file(dir.file("BIG.Z")), "an older compressed file");
}

TEST(Interrupt, SignalIgnoredByTheParentStaysIgnored) {
    const std::string text = large_text();
    ScratchDir dir;
    write_file(dir.file("BIG"), text);
    ProgramRun run;
    run.args = {"BIG"};
    run.cwd = dir.path;
    run.before_exec = [] { signal(SIGHUP, SIG_IGN); };
    int pid = start_program(run, dir.file("stdout"), dir.file("stderr"));
    // Hang-ups all through the coding, from the moment the output exists until the run ends.
    int sent_while_coding = 0;
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (!temporary_for(dir.path, "BIG.Z").empty()) {
            kill(pid, SIGHUP);
            ++sent_while_coding;
        }
        usleep(200);
    }
    EXPECT_GT(sent_while_coding, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_FALSE(file_exists(dir.file("BIG")));
    EXPECT_TRUE(run_morvek({"-d"}, read_file(dir.file("BIG.Z"))).out == text);
}

TEST(Interrupt, WhileTheOverwriteQuestionWaitsTouchesNoFile) {
    // Handle 2 is one end of a socket: the question can be written to it and read from it, and no
    // answer comes.
    ScratchDir dir;
    write_file(dir.file("DATA"), "some data to compress, some data to compress\n");
    write_file(dir.file("DATA.Z"), "old");
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ProgramRun run;
    run.args = {"DATA"};
    run.cwd = dir.path;
    run.before_exec = [&] {
        dup2(sockets[1], 2);
        close(sockets[0]);
        close(sockets[1]);
    };
    int pid = start_program(run, dir.file("stdout"), dir.file("stderr"));
    close(sockets[1]);
    const std::string question =
        "DATA.Z already exists; do you wish to overwrite DATA.Z (y or n)? ";
    std::string shown;
    char chunk[256];
    while (shown.size() < question.size()) {
        ssize_t got = read(sockets[0], chunk, sizeof chunk);
        if (got <= 0) break;
        shown.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_EQ(shown, question);
    kill(pid, SIGINT);
    EXPECT_EQ(wait_program(pid), 1);
    EXPECT_EQ(read(sockets[0], chunk, sizeof chunk), 0);  // nothing more was written
    close(sockets[0]);
    EXPECT_EQ(read_file(dir.file("DATA")), "some data to compress, some data to compress\n");
    EXPECT_EQ(read_file(dir.file("DATA.Z")), "old");
}
