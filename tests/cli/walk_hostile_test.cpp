// Walks in trees that work against them: folders swapped while a -c walk reads, the walk's own
// standard output inside the tree, trees deeper than the descriptors allow with folders swapped on
// the way back, and the kernel's file systems whose files never end.
#include "tests/support/cannot_run.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string a_text = text_like(6000, 21);
const std::string b_text = text_like(8000, 22);
const std::string secret = "root only: " + text_like(3000, 23);

std::string stream_of(const std::string& data) {
    return run_morvek({}, data).out;
}

std::string expanded(const std::string& stream) {
    return run_morvek({"-d"}, stream).out;
}

void make_folder(const std::string& path, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Sets a limit of the child before it starts the program.
std::function<void()> with_limit(int resource, rlim_t value) {
    return [resource, value] {
        struct rlimit limit = {value, value};
        if (setrlimit(resource, &limit) != 0) _exit(126);
        // Past a file size limit a write fails instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
    };
}

std::string level_content(int level) {
    return std::to_string(level) + " " + text_like(100, 30);
}

// A chain of depth folders "d" below top, each holding a file "f" (level_content), made entry by
// entry, since the whole path grows past what the system takes at once.
void make_chain(const std::string& top, int depth) {
    make_folder(top);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        const std::string content = level_content(level);
        int file = openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        close(file);
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
}

// The names of the files in each level of such a chain, walked entry by entry.
std::vector<std::vector<std::string>> chain_files(const std::string& top) {
    std::vector<std::vector<std::string>> levels;
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    while (fd >= 0) {
        std::vector<std::string> names;
        int copy = dup(fd);
        std::string self = "/proc/self/fd/" + std::to_string(copy);
        for (const std::string& name : folder_entries(self))
            if (name != "d") names.push_back(name);
        close(copy);
        levels.push_back(names);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(fd);
        fd = next;
    }
    return levels;
}

}  // namespace

TEST(WalkHostile, AFolderSwappedWhileAStdoutWalkReadsLeadsNowhereElse) {
    // As root in a tree of another user, who swaps the operand or a folder in it for a link to a
    // root-only folder while the walk reads its first file: the stream holds the tree as it was
    // entered, never the root-only files.
    if (geteuid() != 0) CANNOT_RUN_HERE("needs root, to act on another user's folder");
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) CANNOT_RUN_HERE("there is no user nobody");
    struct Swap {
        const char* swapped;
        std::string out;  // the stream's content
        std::string err;
        int status;
    };
    const Swap swaps[] = {
        {"u/T", a_text + b_text, "", 0},
        {"u/T/sub", a_text, "u/T/sub: is a symbolic link -- no change\n", 2},
    };
    for (const Swap& s : swaps) {
        SCOPED_TRACE(s.swapped);
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        make_folder(dir.file("u"));
        make_folder(dir.file("u/T"));
        make_folder(dir.file("u/T/sub"));
        write_file(dir.file("u/T/a"), a_text);
        write_file(dir.file("u/T/sub/b"), b_text);
        for (const char* path : {"u", "u/T", "u/T/sub", "u/T/a", "u/T/sub/b"})
            ASSERT_EQ(chown(dir.file(path).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        // The victim has the same entries, each holding what only root may read.
        make_folder(dir.file("victim"), 0700);
        make_folder(dir.file("victim/sub"), 0700);
        for (const char* path : {"victim/a", "victim/b", "victim/sub/b"}) {
            write_file(dir.file(path), secret);
            ASSERT_EQ(chmod(dir.file(path).c_str(), 0600), 0);
        }

        ProgramRun run;
        run.args = {"-rc", "u/T/"};
        run.cwd = dir.path;
        const std::string swapped = dir.file(s.swapped);
        StalledRun r = run_stalled(run, "open", [&](int) {
            ASSERT_EQ(rename(swapped.c_str(), (swapped + ".moved").c_str()), 0);
            ASSERT_EQ(symlink(dir.file("victim").c_str(), swapped.c_str()), 0);
        });
        ASSERT_TRUE(r.stalled) << r.err;
        const std::string out = expanded(r.out);
        EXPECT_EQ(out.find("root only"), std::string::npos) << "read through the link";
        EXPECT_TRUE(out == s.out);
        EXPECT_EQ(r.err, s.err);
        EXPECT_EQ(r.status, s.status);
    }
}

TEST(WalkHostile, TheWalksOwnOutputIsNotRead) {
    // Read, the output would grow as fast as it is written once more than a buffer of it is out
    // (as the megabytes of b make it); the file size limit stands in for a full disk should it be
    // read all the same.
    const std::string b_text = random_bytes(3 << 20, 24);
    struct Case {
        std::vector<std::string> args;
        const char* output;  // in the folder, standard output's file
        std::string stream_content;
        std::string err;
    };
    const Case cases[] = {
        {{"-rc", "T"}, "T/sub/out", a_text + b_text, "T/sub/out: is the output -- no change\n"},
        {{"-rc", "T", "T/a"},
         "T/a.out",
         a_text + b_text + a_text,
         "T/a.out: is the output -- no change\n"},
        // Expanding, the output takes a compressed name in the tree.
        {{"-drc", "Z"}, "Z/out.Z", a_text, "Z/out.Z: is the output -- no change\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        make_folder(dir.file("T"));
        make_folder(dir.file("T/sub"));
        write_file(dir.file("T/a"), a_text);
        write_file(dir.file("T/sub/b"), b_text);
        make_folder(dir.file("Z"));
        write_file(dir.file("Z/a.Z"), stream_of(a_text));
        ProgramRun run;
        run.args = c.args;
        run.cwd = dir.path;
        run.stdout_path = dir.file(c.output);
        run.timeout_seconds = 60;
        run.before_exec = with_limit(RLIMIT_FSIZE, 50 << 20);
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        const std::string written = read_file(dir.file(c.output));
        EXPECT_TRUE((c.args[0] == "-drc" ? written : expanded(written)) == c.stream_content);
    }
}

TEST(WalkHostile, AnyDepthWithFewDescriptors) {
    // 5,000 levels with 64 descriptors, in place and to standard output.
    const int depth = 5000;
    ScratchDir dir;
    make_chain(dir.file("D"), depth);
    ProgramRun run;
    run.cwd = dir.path;
    run.before_exec = with_limit(RLIMIT_NOFILE, 64);

    run.args = {"-rc", "D"};
    ProgramResult joined = run_program(run);
    EXPECT_EQ(joined.err, "");
    EXPECT_EQ(joined.status, 0);
    // Byte order: the folder "d" before the file "f", so the deepest file comes first.
    std::string whole;
    for (int level = depth - 1; level >= 0; --level) whole += level_content(level);
    EXPECT_TRUE(expanded(joined.out) == whole);

    run.args = {"-r", "D"};
    ProgramResult in_place = run_program(run);
    EXPECT_EQ(in_place.err.substr(0, 200), "");  // a path 10,000 bytes long is no help
    EXPECT_EQ(in_place.status, 0);
    const auto levels = chain_files(dir.file("D"));
    ASSERT_EQ(levels.size(), static_cast<size_t>(depth + 1));
    size_t compressed = 0;
    for (int level = 0; level < depth; ++level)
        compressed += levels[level] == std::vector<std::string>{"f.Z"};
    EXPECT_EQ(compressed, static_cast<size_t>(depth));
}

TEST(WalkHostile, AFolderSwappedBelowTheHeldDescriptorsIsAnErrorForIt) {
    // 40 levels with 16 descriptors: when the deepest file is read, the folders high up are held
    // no longer. The third level is swapped then, for another folder or for a link: coming back up
    // to it by name, the walk finds it is not the folder it went down and walks nothing there.
    for (bool as_link : {false, true}) {
        SCOPED_TRACE(as_link ? "a link" : "another folder");
        ScratchDir dir;
        make_chain(dir.file("D"), 40);
        make_folder(dir.file("other"));
        write_file(dir.file("other/f"), secret);
        const auto other_before = tree_snapshot(dir.file("other"));
        ProgramRun run;
        run.args = {"-r", "D"};
        run.cwd = dir.path;
        run.before_exec = with_limit(RLIMIT_NOFILE, 16);
        StalledRun r = run_stalled(run, "open", [&](int) {
            ASSERT_EQ(rename(dir.file("D/d/d").c_str(), dir.file("moved").c_str()), 0);
            if (as_link)
                ASSERT_EQ(symlink(dir.file("other").c_str(), dir.file("D/d/d").c_str()), 0);
            else
                ASSERT_EQ(rename(dir.file("other").c_str(), dir.file("D/d/d").c_str()), 0);
        });
        ASSERT_TRUE(r.stalled) << r.err;
        EXPECT_EQ(r.err, "D/d/d: replaced while being walked -- not walked further\n");
        EXPECT_EQ(r.status, 1);
        const std::string other = as_link ? dir.file("other") : dir.file("D/d/d");
        EXPECT_TRUE(tree_snapshot(other) == other_before);
        // Above the swap the walk goes on; below it every file is whole, compressed or not.
        EXPECT_EQ(chain_files(dir.file("D"))[0], std::vector<std::string>{"f.Z"});
        EXPECT_EQ(chain_files(dir.file("D"))[1], std::vector<std::string>{"f.Z"});
        const auto moved = chain_files(dir.file("moved"));
        ASSERT_EQ(moved.size(), 39u);
        EXPECT_EQ(moved[37], std::vector<std::string>{"f.Z"});
        EXPECT_EQ(moved[0], std::vector<std::string>{"f"});
    }
}

TEST(WalkHostile, KernelFileSystemsAreNotWalked) {
    // /proc/self/pagemap alone would be read for ever.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-rc", "/proc/self/"}, "/proc/self: is in the kernel's proc file system -- no change\n"},
        {{"-rl", "/proc/self/"}, "/proc/self: is in the kernel's proc file system -- no change\n"},
        {{"-rc", "/sys/kernel/"}, "/sys/kernel: is in the kernel's sys file system -- no change\n"},
        // Without the slash the operand is the link it is.
        {{"-r", "/proc/self"}, "/proc/self: is a symbolic link -- no change\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ProgramRun run;
        run.args = c.args;
        run.timeout_seconds = 20;
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
    }
}
