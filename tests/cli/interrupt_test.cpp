// Ctrl-C (the interrupt signal) while a large named file is being coded: the file being written
// goes, the input stays whole, the status is 1; with -c no file is removed at all.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/stat.h>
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

// Starts morvek, waits until ready() holds (the coding is under way), interrupts it.
template <typename Ready>
int interrupt_when(const ScratchDir& dir, const std::vector<std::string>& args, Ready ready) {
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path;
    int pid = start_program(run, dir.file("stdout"), dir.file("stderr"));
    while (!ready()) usleep(500);
    kill(pid, SIGINT);
    return wait_program(pid);
}

}  // namespace

TEST(Interrupt, LeavesTheInputWholeAndNoOutput) {
    const std::string text = large_text();
    ScratchDir dir;
    write_file(dir.file("BIG"), text);
    int status = interrupt_when(dir, {"BIG"}, [&] { return file_exists(dir.file("BIG.Z")); });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(file_exists(dir.file("BIG.Z")));
    EXPECT_TRUE(read_file(dir.file("BIG")) == text);
    EXPECT_EQ(read_file(dir.file("stderr")), "");

    ProgramResult compressed = run_morvek({"-c", dir.file("BIG")});
    ASSERT_EQ(compressed.status, 0);
    const std::string& stream = compressed.out;
    unlink(dir.file("BIG").c_str());
    write_file(dir.file("BIG.Z"), stream);
    status = interrupt_when(dir, {"-d", "BIG"}, [&] { return file_exists(dir.file("BIG")); });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(file_exists(dir.file("BIG")));
    EXPECT_TRUE(read_file(dir.file("BIG.Z")) == stream);
}

TEST(Interrupt, WithStdoutRemovesNothing) {
    const std::string text = large_text();
    ScratchDir dir;
    write_file(dir.file("BIG"), text);
    // The name the output would have had without -c.
    write_file(dir.file("BIG.Z"), "an older compressed file");
    int status = interrupt_when(dir, {"-c", "BIG"}, [&] { return size_of(dir.file("stdout")) > 0; });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(read_file(dir.file("BIG")) == text);
    EXPECT_EQ(read_file(dir.file("BIG.Z")), "an older compressed file");
}
