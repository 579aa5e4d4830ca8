// Replacing files in place as a hostile environment would see it: devices, FIFOs and sockets as
// operands, other users' files handled by root and by a plain user, links swapped in while the
// program finishes, kills and interrupts at the worst moment, inputs changed while they are read,
// and a Ctrl-Z in the middle of a text file. In each, no data is lost and nobody gains a right.
#include "tests/support/cannot_run.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// About 20 kB, enough for the tests that hold the program at a chosen step or let it run to its
// end. The tests that must catch it half way by timing build 24 MiB of text of their own instead.
const std::string sample = text_like(20000, 11);

// The expected streams come from the program itself, run as a filter. Only its output is kept: a
// run that failed shows up later as content that does not match, not as a status.
std::string stream_of(const std::string& data) {
    return run_morvek({}, data).out;
}

std::string expanded(const std::string& stream) {
    return run_morvek({"-d"}, stream).out;
}

// lstat, not stat, so that a link is reported as a link and not as the file it points to; the
// tests that swap names depend on it. If the name is missing the test is marked failed but goes
// on, with a status of all zeros.
struct stat status_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs the program, killing it if it has not ended within ten seconds (status 128 + SIGKILL).
int run_with_deadline(const ProgramRun& run, const ScratchDir& side, std::string* err) {
    // The captured output goes to the side folder, so that the folder under test lists nothing but
    // what the program itself left there.
    int pid = start_program(run, side.file("out"), side.file("err"));
    int wstatus = 0;
    for (int waited = 0; waited < 10000; ++waited) {
        // With WNOHANG the call returns 0 while the program still runs, and its pid once it has
        // ended. That also reaps it, so this path must return at once: a second wait for the same
        // pid would fail.
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            *err = read_file(side.file("err"));
            // A death by signal is folded into the status as a shell does it: SIGKILL, which is 9,
            // gives 137. No case expects that number here, so a hang fails the test instead of
            // blocking it.
            return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
        usleep(1000);
    }
    kill(pid, SIGKILL);
    *err = read_file(side.file("err"));
    // The wait is still needed after the kill, to reap the process. Had it ended between the last
    // poll and the kill, the signal does nothing and the status is that of its own exit.
    return wait_program(pid);
}

}  // namespace

// Each kind of node must be refused with status 2 and one message, whether compressing or
// expanding, and must still be there afterwards with its type unchanged and nothing beside it.
TEST(ReplaceInPlace, OnlyRegularFilesAreReplaced) {
    enum Kind { device, fifo, socket_file };
    struct Case {
        Kind kind;
        std::vector<std::string> args;
        const char* node;
    };
    // Most cases pass -f, to show that force does not lift the refusal. With -d the operand is
    // NODE while the node on disk is NODE.Z, and the message must give the name as found on disk.
    const Case cases[] = {
        {device, {"-f", "NODE"}, "NODE"},       {device, {"-f", "-d", "NODE"}, "NODE.Z"},
        {fifo, {"-v", "NODE"}, "NODE"},  // no writer: must not wait for one
        {fifo, {"-f", "-d", "NODE"}, "NODE.Z"}, {socket_file, {"-f", "NODE"}, "NODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " kind " + std::to_string(c.kind));
        ScratchDir dir, side;
        const std::string node = dir.file(c.node);
        // The kind is compared first, so mknod is called only for the device case. Making a device
        // node takes privilege, which a plain user running the tests does not have.
        if (c.kind == device && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            CANNOT_RUN_HERE("cannot make a device node here: " << std::strerror(errno));
        if (c.kind == fifo) { ASSERT_EQ(mkfifo(node.c_str(), 0644), 0); }
        int listener = -1;
        if (c.kind == socket_file) {
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            // sun_path is a small fixed array and the scratch folder's path can be long. Strictly
            // less leaves room for the terminating zero that strcpy adds below.
            ASSERT_LT(node.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, node.c_str());
            // Binding is what creates the socket's name in the folder; nothing needs to listen on
            // it or connect to it. The descriptor is closed only after the checks.
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        mode_t type = status_of(node).st_mode & S_IFMT;
        std::string err;
        int status = run_with_deadline(program_in(dir, c.args), side, &err);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err, std::string(c.node) + ": not a regular file -- no change\n");
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{c.node});
        EXPECT_EQ(status_of(node).st_mode & S_IFMT, type);
        if (listener >= 0) close(listener);
    }
}

TEST(ReplaceInPlace, WithStdoutAFifoIsReadAsUsual) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("FEED").c_str(), 0644), 0);
    // Opening a FIFO for writing blocks until somebody opens it for reading, so the writer has to
    // be a process of its own, started before the program that reads.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int fd = open(dir.file("FEED").c_str(), O_WRONLY);
        bool whole = fd >= 0 &&
                     write(fd, sample.data(), sample.size()) == static_cast<ssize_t>(sample.size());
        // _exit, not exit or return: the child is a copy of the test process and must not run its
        // exit handlers, flush its buffered output a second time or carry on with the remaining
        // tests.
        _exit(whole ? 0 : 1);
    }
    ProgramResult r = run_program(program_in(dir, {"-c", "FEED"}));
    EXPECT_EQ(wait_program(writer), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == stream_of(sample));
    // With -c nothing is replaced, so the FIFO stays and no output file appears beside it.
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"FEED"});
}

TEST(ReplaceInPlace, OwnerAndGroupAreCarriedOrTheirRightsDropped) {
    if (geteuid() != 0) CANNOT_RUN_HERE("needs root, to make other users' files");
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) CANNOT_RUN_HERE("there is no user nobody");
    // Both ids are copied out because getpwnam returns a pointer to static storage, which a later
    // lookup may overwrite.
    const uid_t user = nobody->pw_uid;
    const gid_t user_group = nobody->pw_gid;
    // Groups that nobody is not a member of.
    const gid_t other_group = 4711, folder_group = 4712;
    struct Case {
        const char* what;
        bool as_nobody;
        uid_t owner;
        gid_t group;
        mode_t mode;
        mode_t folder_mode;  // the folder's group is folder_group
        uid_t want_owner;
        gid_t want_group;
        mode_t want_mode;
    };
    // A new file in a setgid folder takes the folder's group. So nobody, compressing a 0640 file
    // of group 4711, gets a file of group 4712 which it cannot give to 4711: the group's read
    // right must go, leaving 0600. In the last case the owner cannot be kept, so the setuid bit
    // goes and 04755 becomes 0755; the group's digit 5 grants no more than the 5 everyone has.
    const Case cases[] = {
        {"root on a setuid file of nobody", false, user, user_group, 04755, 0755, user, user_group,
         04755},
        {"root on a setgid file", false, 0, other_group, 02755, 0755, 0, other_group, 02755},
        {"root on a private file of nobody", false, user, user_group, 0600, 0755, user, user_group,
         0600},
        {"nobody in a setgid folder, own group", true, user, user_group, 0640, 02777, user,
         user_group, 0640},
        {"nobody in a setgid folder, foreign group", true, user, other_group, 0640, 02777, user,
         folder_group, 0600},
        {"nobody on a setuid file of root", true, 0, 0, 04755, 0777, user, user_group, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // Nobody must be able to pass through the scratch folder to reach the work folder inside
        // it.
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        const std::string folder = dir.file("work");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, folder_group), 0);
        // The mode is set in a step of its own because mkdir's mode is cut by the umask, while
        // chmod's is taken as given: 02777 has to arrive whole.
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        const std::string input = folder + "/DATA";
        write_file(input, sample);
        ASSERT_EQ(chown(input.c_str(), c.owner, c.group), 0);
        // The mode comes after the owner: changing the owner of an executable file clears its
        // setuid and setgid bits, so in the other order the 04755 cases would start from 0755.
        ASSERT_EQ(chmod(input.c_str(), c.mode), 0);

        // The second round expands what the first one made, so for root the owner, group and bits
        // have to survive both directions, with the same values wanted each time.
        for (bool expand : {false, true}) {
            ProgramRun run = program_in(dir, expand ? std::vector<std::string>{"-d", "DATA"}
                                                    : std::vector<std::string>{"DATA"});
            // This replaces the working folder set by program_in: the operand DATA lies in the
            // work folder, not in the scratch folder itself.
            run.cwd = folder;
            run.reachable_by_all = true;
            if (c.as_nobody)
                run.before_exec = [user, user_group] {
                    // The user id goes last. Once setuid has given up root, the process may no
                    // longer change its groups, and it would keep root's. Status 126 tells a
                    // failure here from the program's own statuses.
                    if (setgroups(0, nullptr) != 0 || setgid(user_group) != 0 || setuid(user) != 0)
                        _exit(126);
                };
            ProgramResult r = run_program(run);
            if (r.status == 126 || r.status == 127)
                CANNOT_RUN_HERE("the program cannot be started as nobody here (status " << r.status
                                                                                        << ")");
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string output = expand ? input : input + ".Z";
            struct stat st = status_of(output);
            EXPECT_EQ(st.st_uid, c.want_owner) << (expand ? "expanded" : "compressed");
            EXPECT_EQ(st.st_gid, c.want_group) << (expand ? "expanded" : "compressed");
            EXPECT_EQ(st.st_mode & 07777, c.want_mode) << (expand ? "expanded" : "compressed");
            // A plain user expanding its own result gets back what it compressed: stop there.
            if (c.as_nobody) break;
        }
    }
}

TEST(ReplaceInPlace, LinkSwappedInWhileFinishingGetsNoBits) {
    // Held just before the bits are set, the output's name is made a link to a root-only file: the
    // bits and times must still go to the output, and nothing through the link.
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "-f" : "no -f");
        ScratchDir dir, elsewhere;
        const std::string victim = elsewhere.file("secret");
        write_file(victim, "root only");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        write_file(dir.file("DATA"), sample);
        // The setuid bit and full rights make a slip visible: set through the link, they would
        // turn the victim's 0600 into 04777.
        ASSERT_EQ(chmod(dir.file("DATA").c_str(), 04777), 0);
        ProgramRun run = program_in(
            dir, force ? std::vector<std::string>{"-f", "DATA"} : std::vector<std::string>{"DATA"});
        // The callback runs while the program is held, so the swap falls at the same point in
        // every run and does not depend on timing.
        StalledRun r = run_stalled(run, "chmod", [&](int) {
            // The result is not looked at, as there may be nothing to remove: the output still has
            // its temporary name at this point. An ASSERT in the callback leaves only the
            // callback, not the test.
            unlink(dir.file("DATA.Z").c_str());
            ASSERT_EQ(symlink(victim.c_str(), dir.file("DATA.Z").c_str()), 0);
        });
        ASSERT_TRUE(r.stalled);
        EXPECT_EQ(status_of(victim).st_mode & 07777, 0600u);
        EXPECT_EQ(read_file(victim), "root only");
        if (force) {
            // Replaced as an existing output is: the link goes, the finished file takes its name.
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(S_ISREG(status_of(dir.file("DATA.Z")).st_mode));
            EXPECT_EQ(status_of(dir.file("DATA.Z")).st_mode & 07777, 04777u);
            EXPECT_TRUE(expanded(read_file(dir.file("DATA.Z"))) == sample);
        } else {
            // No overwrite was allowed, and the name is taken now: the input stays.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "DATA.Z: File exists\n");
            EXPECT_TRUE(read_file(dir.file("DATA")) == sample);
            // The planted link still holds the name, and the finished output has been removed
            // along with its temporary name.
            EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"DATA", "DATA.Z"}));
        }
    }
}

TEST(ReplaceInPlace, UnfinishedOutputNeverHasTheFinalName) {
    // A run that fails, is interrupted or is killed half way leaves the input whole, an existing
    // file under the output's name (here replaced with -f) as it was, and at most, after a kill,
    // one file whose name says it is a leftover.
    const std::string big = text_like(24u << 20, 5);
    const std::string big_stream = stream_of(big);
    // Codes 65, 400, 258 at 9 bits: a chain through an entry no stream defines.
    const std::string damaged("\x1f\x9d\x8c\x41\x20\x0b\x04", 7);
    enum End { killed, interrupted, damaged_data, size_limit };
    struct Case {
        const char* what;
        End end;
        bool expand;
        int status;
    };
    // A killed run reports 128 + 9 = 137. The interrupted one must end with 1, not 128 + SIGINT =
    // 130: the program has to catch the signal, clean up and exit by itself.
    const Case cases[] = {
        {"kill -9 compressing", killed, false, 128 + SIGKILL},
        {"kill -9 expanding", killed, true, 128 + SIGKILL},
        {"interrupt compressing", interrupted, false, 1},
        {"damaged stream", damaged_data, true, 1},
        {"file size limit", size_limit, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string input = c.expand ? "BIG.Z" : "BIG";
        const std::string output = c.expand ? "BIG" : "BIG.Z";
        const std::string content = c.end == damaged_data ? damaged : c.expand ? big_stream : big;
        write_file(dir.file(input), content);
        write_file(dir.file(output), "an older file");
        ProgramRun run = program_in(dir, c.expand ? std::vector<std::string>{"-f", "-d", "BIG"}
                                                  : std::vector<std::string>{"-f", "BIG"});
        if (c.end == size_limit)
            run.before_exec = [] {
                // 64 KiB, far less than the compressed text needs, so writing fails part of the
                // way through the output.
                struct rlimit small = {64 << 10, 64 << 10};
                if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(126);
                // By default SIGXFSZ kills a process that passes its limit. Ignored, which unlike
                // a handler carries over exec, it lets the write fail with an error that the
                // program has to deal with.
                signal(SIGXFSZ, SIG_IGN);
            };
        ScratchDir side;
        int status;
        // These two ends are sent from outside and need the process while it is alive; the damaged
        // stream and the size limit make the run end by itself.
        if (c.end == killed || c.end == interrupted) {
            int pid = start_program(run, side.file("out"), side.file("err"));
            // Under way: the output being written has some data.
            std::string temporary;
            for (int waited = 0; waited < 20000; ++waited) {
                // The name is looked up again on each pass, as it exists only once the program has
                // created the file. Some data in it shows that writing has begun, not just that
                // the file was opened.
                temporary = temporary_for(dir.path, output);
                struct stat st;
                if (!temporary.empty() && stat(temporary.c_str(), &st) == 0 && st.st_size > 0)
                    break;
                usleep(500);
            }
            kill(pid, c.end == killed ? SIGKILL : SIGINT);
            status = wait_program(pid);
        } else {
            status = run_program(run).status;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(read_file(dir.file(input)) == content);
        EXPECT_EQ(read_file(dir.file(output)), "an older file");
        std::vector<std::string> entries = folder_entries(dir.path);
        std::vector<std::string> expected = {input, output};
        // The entries are compared in order, and when expanding the input BIG.Z would otherwise
        // stand before BIG.
        std::sort(expected.begin(), expected.end());
        if (c.end == killed) {
            std::string left = temporary_for(dir.path, output);
            ASSERT_NE(left, "") << "no leftover of the killed run";
            // The leftover's name begins with a dot, which sorts before the letter B, so putting
            // it in front keeps the list in order.
            expected.insert(expected.begin(), left.substr(left.rfind('/') + 1));
        }
        EXPECT_EQ(entries, expected);
    }
}

TEST(ReplaceInPlace, OutputIsOnDiskBeforeTheInputGoes) {
    for (bool expand : {false, true}) {
        SCOPED_TRACE(expand ? "expanding" : "compressing");
        ScratchDir dir, side;
        const std::string input = expand ? "DATA.Z" : "DATA";
        const std::string output = expand ? "DATA" : "DATA.Z";
        write_file(dir.file(input), expand ? stream_of(sample) : sample);
        ProgramRun run = program_in(dir, expand ? std::vector<std::string>{"-d", "DATA"}
                                                : std::vector<std::string>{"DATA"});
        preload_watcher(run);
        run.env.push_back("MORVEK_TEST_CALL_LOG=" + side.file("calls"));
        ASSERT_EQ(run_program(run).status, 0);
        // Each line of the log, in order; the temporary name varies.
        std::vector<std::string> calls;
        std::string log = read_file(side.file("calls"));
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = log.substr(at, end - at);
            // The six varying characters and the space after them make the 7 below. So "rename
            // .DATA.Z.morvek-tmp-", six characters, a space and "DATA.Z" becomes "rename TEMPORARY
            // DATA.Z". The length must match exactly: a rename to some other name stays as logged
            // and fails the comparison.
            const std::string temporary = "rename ." + output + ".morvek-tmp-";
            if (line.compare(0, temporary.size(), temporary) == 0 &&
                line.size() == temporary.size() + 7 + output.size())
                line = "rename TEMPORARY " + line.substr(temporary.size() + 7);
            // The input is moved aside under a temporary name of its own before it goes.
            const std::string aside = "." + input + ".morvek-tmp-";
            // This name can stand as the target of a rename or as the operand of an unlink. In
            // both it ends the line, hence the check for exactly six characters after it.
            const size_t named = line.find(aside);
            if (named != std::string::npos && line.size() == named + aside.size() + 6)
                line = line.substr(0, named) + "ASIDE";
            calls.push_back(line);
        }
        // The order is the point. The data is flushed before the file gets its final name, and the
        // folder is flushed so that this name is on disk before the input is touched. A crash
        // between any two steps then leaves at least one whole copy.
        EXPECT_EQ(calls, (std::vector<std::string>{"fsync file", "rename TEMPORARY " + output,
                                                   "fsync folder", "rename " + input + " ASIDE",
                                                   "unlink ASIDE"}));
    }
}

TEST(ReplaceInPlace, InputChangedWhileReadIsKept) {
    const std::string big = text_like(24u << 20, 9);
    const std::string appended = "a line the logger wrote meanwhile\n";
    {
        SCOPED_TRACE("appended while compressing");
        ScratchDir dir, side;
        write_file(dir.file("LOG"), big);
        int pid = start_program(program_in(dir, {"LOG"}), side.file("out"), side.file("err"));
        // Once the temporary output exists the program is at work on the input, and 24 MiB keep it
        // there while the line is appended.
        for (int waited = 0; waited < 20000 && temporary_for(dir.path, "LOG.Z").empty(); ++waited)
            usleep(500);
        int fd = open(dir.file("LOG").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, appended.data(), appended.size()),
                  static_cast<ssize_t>(appended.size()));
        close(fd);
        EXPECT_EQ(wait_program(pid), 1);
        EXPECT_EQ(read_file(side.file("err")),
                  "LOG: changed while being read -- kept beside LOG.Z\n");
        // Only the input is compared. Whether the appended line also reached LOG.Z depends on how
        // far reading had come.
        EXPECT_TRUE(read_file(dir.file("LOG")) == big + appended);
    }
    {
        SCOPED_TRACE("another file renamed onto the input");
        ScratchDir dir;
        write_file(dir.file("DATA"), sample);
        write_file(dir.file("NEWER"), "a newer file under the same name");
        StalledRun r = run_stalled(program_in(dir, {"-v", "DATA"}), "chmod", [&](int) {
            // The rename puts another file under the name DATA, while the program goes on with the
            // one it opened. Removing DATA by name now would destroy a file that was never
            // compressed.
            ASSERT_EQ(rename(dir.file("NEWER").c_str(), dir.file("DATA").c_str()), 0);
        });
        ASSERT_TRUE(r.stalled);
        EXPECT_EQ(r.status, 1);
        // The first line is the one -v adds and is skipped. Without any newline find gives npos,
        // and npos + 1 is 0, so the whole text would be compared and shown.
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
                  "DATA: changed while being read -- kept beside DATA.Z\n");
        EXPECT_EQ(read_file(dir.file("DATA")), "a newer file under the same name");
        // The file that was read lives on in the output.
        EXPECT_TRUE(expanded(read_file(dir.file("DATA.Z"))) == sample);
    }
}

TEST(ReplaceInPlace, InterruptWhileFinishingLeavesOneOfTheTwo) {
    // Before the output has its final name an interrupt removes it; from then on it waits until
    // the input is gone. Either way the folder holds the input alone or the output alone.
    struct Case {
        const char* step;
        bool output_survives;
    };
    for (const Case& c : {Case{"chmod", false}, Case{"rename", true}}) {
        SCOPED_TRACE(c.step);
        ScratchDir dir;
        write_file(dir.file("DATA"), sample);
        // The signal is sent while the program is held at the step, so both cases hit their point
        // every time.
        StalledRun r =
            run_stalled(program_in(dir, {"DATA"}), c.step, [&](int pid) { kill(pid, SIGINT); });
        ASSERT_TRUE(r.stalled);
        // The interrupt is reported in both cases, even when the output is complete and the input
        // has been replaced by it.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        if (c.output_survives) {
            EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"DATA.Z"});
            EXPECT_TRUE(expanded(read_file(dir.file("DATA.Z"))) == sample);
        } else {
            EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"DATA"});
            EXPECT_TRUE(read_file(dir.file("DATA")) == sample);
        }
    }
}

TEST(ReplaceInPlace, CtrlZBeforeTheEndKeepsTheTextFile) {
    const std::string head = "line one\r\nline two\r\n";
    struct Case {
        std::vector<std::string> options;
        std::string content;
        int status;
        std::string err;
        bool replaced;
    };
    // 20 bytes of text, the Ctrl-Z, then 90000 bytes that would be lost if the input were removed
    // after compressing only the text before the mark.
    const std::string stray = head + "\x1a" + std::string(90000, 'x');
    const Case cases[] = {
        {{},
         stray,
         1,
         "T.TXT: text ends at a Ctrl-Z before the end of the file -- no change\n",
         false},
        {{"-v"},
         stray,
         1,
         "T.TXT: Compression: 0.00%\nT.TXT: text ends at a Ctrl-Z before the end of the file -- no "
         "change\n",
         false},
        {{"-f"},
         head + "\x1a\r\n",
         1,
         "T.TXT: text ends at a Ctrl-Z before the end of the file -- no change\n",
         false},
        // The Ctrl-Z ends the program's first read of 128 KiB: what follows is only found by
        // reading on.
        {{},
         std::string((1 << 17) - 1, 'a') + "\x1a" + "more",
         1,
         "T.TXT: text ends at a Ctrl-Z before the end of the file -- no change\n",
         false},
        {{}, head + "\x1a", 0, "", true},  // the usual end of an MS-DOS text file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + " " + std::to_string(c.content.size()));
        ScratchDir dir;
        write_file(dir.file("T.TXT"), c.content);
        std::vector<std::string> args = c.options;
        // -a goes first and the file name last, as in "-a -v T.TXT"; the case's own options stand
        // between them.
        args.insert(args.begin(), "-a");
        args.push_back("T.TXT");
        ProgramResult r = run_program(program_in(dir, args));
        EXPECT_EQ(r.status, c.status);
        // The notice about the extension comes first in every case, even where the file is then
        // left alone. The new name is T.TXZ, with the last letter replaced, not T.TXT.Z.
        EXPECT_EQ(r.err, "T.TXT: part of filename extension will be replaced by Z\n" + c.err);
        if (c.replaced) {
            EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"T.TXZ"});
        } else {
            EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"T.TXT"});
            EXPECT_TRUE(read_file(dir.file("T.TXT")) == c.content);
        }
    }
}

TEST(ReplaceInPlace, NameNearTheLimitStillGetsItsTemporaryName) {
    // 252 characters with ".Z": the temporary name cuts it to stay within 255.
    ScratchDir dir;
    // The leading dot, ".morvek-tmp-" and six characters add 19 to the output's 252, which makes
    // 271. Only the temporary name may be cut: the finished file must have all 250 letters and its
    // ".Z".
    const std::string name(250, 'n');
    write_file(dir.file(name), sample);
    ProgramResult r = run_program(program_in(dir, {name}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{name + ".Z"});
    EXPECT_TRUE(expanded(read_file(dir.file(name + ".Z"))) == sample);
}
