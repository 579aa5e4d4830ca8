// A folder on the operand's path swapped for a link to another folder while the program works: as
// root on a file in a folder another user owns, that user could otherwise have root write a file
// of theirs into a folder only root may write. Held at each step in turn (the preloaded
// tests/support/watch_finishing), the folder is moved aside and a link to a root-only folder put in
// its place: nothing may appear there, and the operand is finished where it was read.
#include "tests/support/cannot_run.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string sample = text_like(200000, 9);

}  // namespace

TEST(FolderSwap, OutputLandsBesideTheFileReadOrNowhere) {
    if (geteuid() != 0) CANNOT_RUN_HERE("needs root, to act on another user's folder");
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) CANNOT_RUN_HERE("there is no user nobody");
    const uid_t user = nobody->pw_uid;
    const gid_t user_group = nobody->pw_gid;
    const std::string stream = run_morvek({}, sample).out;

    struct Direction {
        const char* label;
        std::vector<std::string> options;
        const char* input;
        const char* output;
        std::string input_content, output_content;
        bool older_output;  // an output of that name exists, and -f replaces it
    };
    const Direction directions[] = {
        {"compress", {}, "f", "f.Z", sample, stream, false},
        {"expand", {"-d"}, "f.Z", "f", stream, sample, false},
        {"compress over an older output", {"-f"}, "f", "f.Z", sample, stream, true},
    };
    for (const Direction& d : directions) {
        for (const char* step : {"open", "create", "chmod", "rename", "sync-folder", "unlink"}) {
            SCOPED_TRACE(std::string(d.label) + ", held at " + step);
            ScratchDir top;
            ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
            const std::string sub = top.file("sub"), moved = top.file("sub.moved"),
                              victim = top.file("victim");
            ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
            write_file(sub + "/" + d.input, d.input_content);
            if (d.older_output) write_file(sub + "/" + d.output, "older");
            for (const std::string& path : {sub, sub + "/" + d.input})
                ASSERT_EQ(chown(path.c_str(), user, user_group), 0);

            ProgramRun run;
            run.args = d.options;
            run.args.push_back(sub + "/" + d.input);
            StalledRun r = run_stalled(run, step, [&](int) {
                ASSERT_EQ(rename(sub.c_str(), moved.c_str()), 0);
                ASSERT_EQ(symlink(victim.c_str(), sub.c_str()), 0);
            });
            ASSERT_TRUE(r.stalled) << r.err;
            EXPECT_EQ(folder_entries(victim), std::vector<std::string>{})
                << "written where the link led: " << r.err;
            // The work went on in the folder that was read from, as if nothing had happened: the
            // output complete beside where the input was, carrying its owner, and nothing else.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(folder_entries(moved), std::vector<std::string>{d.output});
            EXPECT_TRUE(read_file(moved + "/" + d.output) == d.output_content);
            struct stat st = {};
            EXPECT_TRUE(stat((moved + "/" + d.output).c_str(), &st) == 0 && st.st_uid == user);
        }
    }
}
