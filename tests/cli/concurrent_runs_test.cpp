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
    const ProgramResult finished = run_program(last);
    EXPECT_EQ(finished.status, 0) << finished.err;
    const auto after = tree_snapshot(dir.file("t"));
    // Name the entries that differ: a lost file, a changed one, or one left over.
    std::string changed;
    for (const auto& [name, entry] : before) {
        auto found = after.find(name);
        if (found == after.end())
            changed += "gone: " + name + "\n";
        else if (found->second != entry)
            changed += "changed: " + name + "\n";
    }
    for (const auto& [name, entry] : after)
        if (before.count(name) == 0) changed += "left: " + name + "\n";
    EXPECT_EQ(changed, "");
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

// Another run renames its own output onto the input's name after this run has checked that name
// and before it removes the input (as an expanding run does with NAME.Z -> NAME): the file now
// under the name is the other run's, and it stays.
TEST(ConcurrentRuns, AFileRenamedOntoTheInputJustBeforeItsRemovalStays) {
    const std::string text = text_like(20000, 3), other = text_like(9000, 4);
    for (const bool expanding : {false, true}) {
        SCOPED_TRACE(expanding ? "expanding" : "compressing");
        ScratchDir dir;
        write_file(dir.file("notes"), text);
        ProgramRun run;
        run.cwd = dir.path;
        if (expanding) {
            run.args = {"notes"};
            ASSERT_EQ(run_program(run).status, 0);
        }
        const std::string input = expanding ? "notes.Z" : "notes";
        run.args = {expanding ? "-d" : "-f", input};
        StalledRun held = run_stalled(run, "unlink", [&](int) {
            write_file(dir.file("planted"), other);
            ASSERT_EQ(rename(dir.file("planted").c_str(), dir.file(input).c_str()), 0);
        });
        ASSERT_TRUE(held.stalled);
        EXPECT_EQ(held.status, 0) << held.err;
        EXPECT_TRUE(read_file(dir.file(input)) == other);
        // The run's own output is whole, and nothing else is left: no aside name stays.
        ProgramRun expand = run;
        expand.args = {"-dc", "notes.Z"};
        const ProgramResult back = run_program(expand);
        EXPECT_TRUE((expanding ? read_file(dir.file("notes")) : back.out) == text);
        EXPECT_EQ(tree_snapshot(dir.path).size(), 2u);
    }
}
