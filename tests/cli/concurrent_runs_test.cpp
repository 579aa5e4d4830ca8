// Runs over one tree at the same time, as an overlapping cron job makes them, and a run killed
// mid-file: no walk takes another run's temporary file (or a killed run's leftover) for a file of
// the tree, so every file comes back exact and nothing else is left.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace {

// t/ with small files in two folders, some with a cut extension (a saved character) and some not.
void make_tree(const ScratchDir& dir) {
    ASSERT_EQ(mkdir(dir.file("t").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("t/s").c_str(), 0755), 0);
    for (int k = 0; k < 60; ++k) {
        const uint32_t seed = static_cast<uint32_t>(k);
        write_file(dir.file("t/f" + std::to_string(k)), text_like(200 + 40 * k, seed));
        write_file(dir.file("t/s/g" + std::to_string(k) + ".txt"), text_like(300 + 30 * k, seed));
    }
}

}  // namespace

TEST(ConcurrentRuns, WalksAtOnceGiveTheTreeBackAndLeaveNothing) {
    ScratchDir dir, side;
    make_tree(dir);
    const auto before = tree_snapshot(dir.file("t"));
    // Both directions, with and without -f and -k, all at once, round after round.
    const std::vector<std::string> options = {"-rf", "-drf", "-r",  "-dr",
                                              "-rk", "-drk", "-rf", "-drf"};
    for (int round = 0; round < 3; ++round) {
        std::vector<int> started;
        for (size_t k = 0; k < options.size(); ++k) {
            ProgramRun run;
            run.args = {options[k], "t"};
            run.cwd = dir.path;
            const std::string log = side.file(std::to_string(k));
            started.push_back(start_program(run, log + ".out", log + ".err"));
        }
        for (int pid : started) {
            int status = wait_program(pid);
            // Statuses vary with who came first (a file gone meanwhile, a question not answered);
            // a crash does not.
            EXPECT_LE(status, 2) << round;
        }
    }
    ProgramRun last;
    last.args = {"-drf", "t"};
    last.cwd = dir.path;
    // Its messages are the restored characters' lines; any error shows in the status.
    EXPECT_EQ(run_program(last).status, 0);
    EXPECT_TRUE(tree_snapshot(dir.file("t")) == before);
}

TEST(ConcurrentRuns, AKilledRunsTemporaryFileIsPassedOver) {
    const std::string text = text_like(50000, 9);
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("t").c_str(), 0755), 0);
    write_file(dir.file("t/notes"), text);
    ProgramRun run;
    run.args = {"-r", "t"};
    run.cwd = dir.path;
    std::string leftover;
    StalledRun killed = run_stalled(run, "rename", [&](int pid) {
        leftover = temporary_for(dir.file("t"), "notes.Z");
        kill(pid, SIGKILL);
    });
    ASSERT_TRUE(killed.stalled);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    ASSERT_NE(leftover, "");
    const std::string entry = leftover.substr(dir.file("t").size() + 1);
    const std::string left_data = read_file(leftover);
    const std::string passed = "t/" + entry + ": temporary file of a morvek run -- passed over\n";

    // Both directions pass over it, with a line under -v only.
    struct Step {
        std::vector<std::string> args;
        std::string err;
        std::string file;  // notes or notes.Z afterwards
    };
    const std::vector<Step> steps = {
        {{"-rv", "t"}, passed, "notes.Z"},
        {{"-dr", "t"}, "", "notes"},
        {{"-r", "t"}, "", "notes.Z"},
        {{"-drv", "t"}, passed, "notes"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.args));
        run.args = step.args;
        ProgramResult r = run_program(run);
        // The verbose report line of the file itself comes first or after, by name order.
        EXPECT_NE(r.err.find(step.err), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0);
        auto files = tree_snapshot(dir.file("t"));
        EXPECT_EQ(files.size(), 2u);
        EXPECT_TRUE(files.count(step.file) == 1);
        EXPECT_TRUE(files[entry].substr(files[entry].find(' ', 5) + 1) == left_data);
    }
    EXPECT_TRUE(read_file(dir.file("t/notes")) == text);
}
