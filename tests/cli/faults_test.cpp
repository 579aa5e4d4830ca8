// Faults provoked for real on the built program: a full device, a file-size limit reached half
// way, folders and files without the rights, a folder given as input, read errors, and standard
// handles closed at the start. In each the input survives whole and no partial output is left.
#include "tests/support/cannot_run.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Text of random words: it shrinks, but not so far that a megabyte fits in a few blocks.
std::string word_text(size_t size) {
    std::string text;
    uint32_t state = 2024;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        int length = 2 + static_cast<int>((state >> 16) % 8);
        for (int k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            text.push_back(static_cast<char>('a' + (state >> 16) % 26));
        }
        text.push_back((state >> 8) % 11 == 0 ? '\n' : ' ');
    }
    text.resize(size);
    return text;
}

std::string message(const std::string& name, int code) {
    return (name.empty() ? "" : name + ": ") + std::strerror(code) + "\n";
}

}  // namespace

TEST(Faults, FullDeviceEndsTheRunAndRemovesNothing) {
    const std::string text = word_text(300000);
    const std::string stream = run_morvek({}, text).out;
    struct Case {
        std::vector<std::string> args;
        std::string input;     // filter mode
        std::string expected;  // standard error
    };
    // With -c the message names the file the output would have had; that file, here an older one,
    // stays as it was.
    const Case cases[] = {
        {{"-d"}, stream, message("", ENOSPC)},
        {{"-c", "DATA"}, "", message("DATA.Z", ENOSPC)},
        {{"-c", "-d", "PACKED"}, "", message("PACKED", ENOSPC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        write_file(dir.file("DATA"), text);
        write_file(dir.file("DATA.Z"), "older");
        write_file(dir.file("PACKED.Z"), stream);
        write_file(dir.file("PACKED"), "older");
        ProgramRun run = program_in(dir, c.args);
        run.input = c.input;
        run.stdout_path = "/dev/full";
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.err, c.expected);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(read_file(dir.file("DATA")) == text);
        EXPECT_EQ(read_file(dir.file("DATA.Z")), "older");
        EXPECT_TRUE(read_file(dir.file("PACKED.Z")) == stream);
        EXPECT_EQ(read_file(dir.file("PACKED")), "older");
    }
}

// An error that shows only when standard output is closed (the last data handed over on a network
// file system, say) still fails the run, in filter mode and with -c, both directions.
TEST(Faults, StandardOutputFailingAtItsCloseFailsTheRun) {
    const std::string text = word_text(50000);
    const std::string stream = run_morvek({}, text).out;
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {{}, text},
        {{"-d"}, stream},
        {{"-c", "DATA"}, ""},
        {{"-c", "DATA", "DATA"}, ""},
        {{"-dc", "PACKED"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        write_file(dir.file("DATA"), text);
        write_file(dir.file("PACKED.Z"), stream);
        ProgramRun run = program_in(dir, c.args);
        run.input = c.input;
        // Every descriptor written to fails as it is closed: here only standard output.
        run.env = {std::string("LD_PRELOAD=") + FAILING_CLOSE_LIBRARY,
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.err, message("stdout", EIO));
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.out.empty());
        EXPECT_TRUE(read_file(dir.file("DATA")) == text);
        EXPECT_TRUE(read_file(dir.file("PACKED.Z")) == stream);
    }
}

TEST(Faults, FileSizeLimitHalfWayRemovesTheOutputAndKeepsTheInput) {
    // With SIGXFSZ ignored a write past the limit fails with EFBIG; the limit lies well inside
    // both the compressed and the expanded size.
    const std::string text = word_text(1 << 20);
    const std::string stream = run_morvek({}, text).out;
    constexpr rlim_t limit = 64 << 10;
    ASSERT_GT(stream.size(), 2 * limit);
    struct Case {
        std::vector<std::string> args;
        std::string input_name, input, output_name;
    };
    const Case cases[] = {
        {{"BIG"}, "BIG", text, "BIG.Z"},
        {{"-d", "BIG"}, "BIG.Z", stream, "BIG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        write_file(dir.file(c.input_name), c.input);
        ProgramRun run = program_in(dir, c.args);
        run.before_exec = [] {
            struct rlimit small = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(126);
            signal(SIGXFSZ, SIG_IGN);
        };
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.err, message(c.output_name, EFBIG));
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(file_exists(dir.file(c.output_name)));
        EXPECT_TRUE(read_file(dir.file(c.input_name)) == c.input);
    }
}

TEST(Faults, FilesAndFoldersWithoutTheRights) {
    // Root reads and writes past the permission bits, so the program then runs as nobody.
    std::function<void()> unprivileged;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr)
            CANNOT_RUN_HERE("running as root and there is no user nobody to run as");
        uid_t uid = nobody->pw_uid;
        gid_t gid = nobody->pw_gid;
        unprivileged = [uid, gid] {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
        };
    }
    const std::string text = word_text(20000);
    const std::string stream = run_morvek({}, text).out;
    struct Case {
        std::vector<std::string> args;
        std::string input_name, input;
        mode_t input_mode, folder_mode;
        std::string output_name;
    };
    const Case cases[] = {
        {{"DATA"}, "DATA", text, 0644, 0555, "DATA.Z"},  // output folder not writable
        {{"-d", "DATA"}, "DATA.Z", stream, 0644, 0555, "DATA"},
        {{"DATA"}, "DATA", text, 0000, 0777, "DATA.Z"},  // input not readable
        {{"-d", "DATA"}, "DATA.Z", stream, 0000, 0777, "DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " folder " + std::to_string(c.folder_mode) +
                     " input " + std::to_string(c.input_mode));
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        const std::string folder = dir.file("work");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        write_file(folder + "/" + c.input_name, c.input);
        ASSERT_EQ(chmod((folder + "/" + c.input_name).c_str(), c.input_mode), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        ProgramRun run = program_in(dir, c.args);
        run.cwd = folder;
        run.before_exec = unprivileged;
        run.reachable_by_all = true;
        ProgramResult r = run_program(run);
        // 126 and 127 come from the child before the program starts: no change of user, or a
        // binary that user cannot reach.
        if (geteuid() == 0 && (r.status == 126 || r.status == 127))
            CANNOT_RUN_HERE("the program cannot be started as nobody here (status " << r.status
                                                                                    << ")");
        const std::string failed = c.input_mode == 0 ? c.input_name : c.output_name;
        EXPECT_EQ(r.err, message(failed, EACCES));
        EXPECT_EQ(r.status, 1);  // an operand skipped for an error
        EXPECT_FALSE(file_exists(folder + "/" + c.output_name));
        EXPECT_TRUE(read_file(folder + "/" + c.input_name) == c.input);
    }
}

TEST(Faults, FolderAsInputIsRefusedBeforeAnyOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string folder, output_name;
    };
    const Case cases[] = {
        {{"-f", "D"}, "D", "D.Z"},
        {{"-f", "-d", "D"}, "D.Z", "D"},
        {{"-v", "D"}, "D", "D.Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        ASSERT_EQ(mkdir(dir.file(c.folder).c_str(), 0755), 0);
        ProgramResult r = run_program(program_in(dir, c.args));
        EXPECT_EQ(r.err, c.folder + ": is a folder -- no change\n");
        EXPECT_EQ(r.status, 2);  // left unchanged by a rule: folders are walked only with -r
        EXPECT_FALSE(file_exists(dir.file(c.output_name)));
        struct stat st;
        EXPECT_TRUE(stat(dir.file(c.folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
}

TEST(Faults, ReadErrorIsNotTakenForTheEndOfTheInput) {
    // Reading a process's own memory at offset 0 fails with EIO: a named input that breaks after
    // it has been opened. Taken for an empty file it would, with -f, replace the input.
    ScratchDir dir;
    ASSERT_EQ(symlink("/proc/self/mem", dir.file("MEM").c_str()), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-f", "MEM"}, std::vector<std::string>{"-f", "-v", "MEM"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        ProgramResult r = run_program(program_in(dir, args));
        const std::string line = args.size() == 3 ? "MEM: Compression: -200.00%\n" : "";
        EXPECT_EQ(r.err, line + message("MEM", EIO));
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(file_exists(dir.file("MEM.Z")));
        EXPECT_TRUE(file_exists(dir.file("MEM")));
    }

    // Standard input that is a folder: every read fails.
    ProgramRun run = program_in(dir, {});
    const std::string folder = dir.path;
    run.before_exec = [folder] {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || dup2(fd, 0) != 0) _exit(126);
    };
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.err, message("stdin", EISDIR));
    EXPECT_EQ(r.status, 1);
}

TEST(Faults, ClosedStandardHandlesAreNotTakenByFiles) {
    // Without a stand-in on a closed handle 2, the input file opened there would be read as the
    // answer to the overwrite question (its first line says yes) and lose that line; with handles
    // 1 and 2 closed the output file would get number 2 and the messages with it.
    const std::string text = "yes, this first line answers nothing\n" + word_text(50000);
    struct Case {
        std::vector<std::string> args;
        std::vector<int> closed;
        bool old_output;  // DATA.Z exists: the question is asked and cannot be answered
    };
    const Case cases[] = {
        {{"DATA"}, {2}, true},
        {{"-v", "DATA"}, {1, 2}, false},
        {{"-v", "DATA"}, {0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " closed " +
                     testing::PrintToString(c.closed));
        ScratchDir dir;
        write_file(dir.file("DATA"), text);
        if (c.old_output) write_file(dir.file("DATA.Z"), "old");
        ProgramRun run = program_in(dir, c.args);
        std::vector<int> closed = c.closed;
        run.before_exec = [closed] {
            for (int fd : closed) close(fd);
        };
        ProgramResult r = run_program(run);
        // An unanswered question leaves the old output: not overwritten.
        EXPECT_EQ(r.status, c.old_output ? 2 : 0);
        if (c.old_output) {
            EXPECT_TRUE(read_file(dir.file("DATA")) == text);
            EXPECT_TRUE(read_file(dir.file("DATA.Z")) == "old");
        } else {
            EXPECT_FALSE(file_exists(dir.file("DATA")));
            ProgramResult expanded = run_morvek({"-d"}, read_file(dir.file("DATA.Z")));
            EXPECT_EQ(expanded.status, 0);
            EXPECT_TRUE(expanded.out == text);
        }
    }
}

// Threads refused, as under a process limit (the first start fails, or the third after two
// workers ran): expansion gives the single decoder's result, and compression with -T, whose
// pieced stream needs them, ends with the system's text, leaving the input whole and nothing else.
TEST(Faults, ThreadsThatCannotStartLoseNothing) {
    const std::string preload = std::string("LD_PRELOAD=") + FAILING_CALLS_LIBRARY;
    const std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0";
    const std::string text = text_like(3 << 20, 7);
    const std::string stream = run_morvek({}, text).out;
    for (const char* failing : {"pthread_create:11:1", "pthread_create:11:3"}) {
        SCOPED_TRACE(failing);
        const std::vector<std::string> env = {preload, sanitizer,
                                              std::string("MORVEK_TEST_FAIL=") + failing};
        ScratchDir dir;
        write_file(dir.file("f.Z"), stream);
        ProgramResult r = run_in(dir, {"-T", "4", "-dc", "f.Z"}, "", env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == text) << "expansion differs";
        r = run_in(dir, {"-T", "4", "-d", "f.Z"}, "", env);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(read_file(dir.file("f")) == text) << "expansion in place differs";
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"f"});

        r = run_in(dir, {"-T", "4", "f"}, "", env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message("morvek", EAGAIN));
        EXPECT_TRUE(read_file(dir.file("f")) == text) << "input changed";
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"f"});
    }
}
