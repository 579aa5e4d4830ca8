// Child-process runner for the command-line tests: pipes on all three standard streams, drained
// with poll so that large outputs cannot deadlock the child.
#include "tests/support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef MORVEK_BINARY
#error "MORVEK_BINARY must name the program under test"
#endif

// Runs the program under test in a forked child and gathers what it wrote and how it ended.
// Callers describe a run in a ProgramRun; the shorthands fill one in and pass it to run_program,
// which sets up pipes, forks, and moves input and output in a single poll loop until every stream
// is finished, then reaps the child. start_program goes straight to files instead and leaves the
// reaping to wait_program. Both launchers end in exec_child, which is reached only after the
// standard handles are in place. Failures to set up a run abort the test program, while failures
// in the child become exit status 127.
const std::string& morvek_binary() {
    static const std::string path = MORVEK_BINARY;
    return path;
}

namespace {

// Kept at namespace scope because an atexit handler takes no argument; it is set before the
// handler is registered.
std::string every_user_folder;

void remove_every_user_copy() {
    std::error_code ec;
    std::filesystem::remove_all(every_user_folder, ec);
}

}  // namespace

const std::string& binary_for_every_user() {
    // The static initializer runs once, so later calls return the same path without copying again.
    static const std::string path = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "morvek-bin-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        every_user_folder = tmpl;
        std::atexit(remove_every_user_copy);
        std::string copy = tmpl + "/morvek";
        std::error_code ec;
        std::filesystem::copy_file(morvek_binary(), copy, ec);
        // mkdtemp makes the folder with mode 0700, which would keep other users out; chmod, unlike
        // a creation mode, is not narrowed by the umask.
        if (ec || chmod(tmpl.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) std::abort();
        return copy;
    }();
    return path;
}

namespace {

// In the child: folder, environment and program; never returns.
[[noreturn]] void exec_child(const ProgramRun& run, const std::string& program) {
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it is given, so each entry needs storage of its own; a successful
    // exec replaces that memory.
    for (const auto& entry : run.env) putenv(strdup(entry.c_str()));
    std::vector<std::string> words;
    words.push_back(run.argv0.empty() ? program : run.argv0);
    for (const auto& a : run.args) words.push_back(a);
    std::vector<char*> argv;
    // Pointers are taken only once words is complete, since a later push_back could move the
    // strings and leave them dangling.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Comes after the folder change and the redirections, so a lowered limit or a switch of user
    // cannot affect those steps.
    if (run.before_exec) run.before_exec();
    execv(program.c_str(), argv.data());
    // Plain exit would run the atexit handlers inherited from the test program and delete the
    // binary copy the parent still uses.
    _exit(127);
}

}  // namespace

// Of the run, only the arguments, argv0, folder, environment, before_exec and reachable_by_all
// count here; input, terminal and timeout settings are not looked at. The caller must pass the
// returned id to wait_program, or reap it otherwise.
int start_program(const ProgramRun& run, const std::string& out_path, const std::string& err_path) {
    // Resolved before the fork, so that a copy made here is remembered by the parent and reused by
    // later runs.
    const std::string program = run.reachable_by_all ? binary_for_every_user() : morvek_binary();
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        exec_child(run, program);
    }
    return pid;
}

int wait_program(int pid) {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    // A child killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

namespace {

// The monotonic clock keeps deadlines steady when the wall clock is set. For example, 2 s and
// 345678901 ns give 2345.
int64_t now_milliseconds() {
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    const std::string program = run.reachable_by_all ? binary_for_every_user() : morvek_binary();
    // A child that stops reading its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
    int master = -1, slave = -1;
    if (!run.terminal_handles.empty()) {
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
        struct termios mode;
        if (tcgetattr(slave, &mode) != 0) std::abort();
        cfmakeraw(&mode);
        if (tcsetattr(slave, TCSANOW, &mode) != 0) std::abort();
    }
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        // An ignored signal stays ignored across exec, so the default must be put back for the
        // program to start with it.
        signal(SIGPIPE, SIG_DFL);
        if (run.close_stdin) {
            close(0);
        } else if (run.stdin_fd >= 0) {
            dup2(run.stdin_fd, 0);
            if (run.stdin_fd > 2) close(run.stdin_fd);
        } else {
            dup2(in_pipe[0], 0);
        }
        if (!run.stdout_path.empty()) {
            int fd = open(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) _exit(127);
            dup2(fd, 1);
            close(fd);
        } else {
            dup2(out_pipe[1], 1);
        }
        dup2(err_pipe[1], 2);
        // Done after the pipes and files are placed, so a terminal handle overrides whatever was
        // put there.
        for (int fd : run.terminal_handles) dup2(slave, fd);
        // If the child kept in_pipe[1], its own standard input would never reach end of file. The
        // test below spares handles 0 to 2 and skips the -1 of an unused terminal.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1],
                       master, slave})
            if (fd > 2) close(fd);
        exec_child(run, program);
    }
    // The parent drops the child's ends; while it held a write end, reads from that pipe could not
    // report end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (slave >= 0) close(slave);
    if (run.close_stdin || run.stdin_fd >= 0) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    } else {
        // A blocking write to a full pipe could wait on a child that is itself waiting for its
        // output to be drained.
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }

    ProgramResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (in_fd >= 0 && run.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true, terminal_open = master >= 0;
    const int64_t deadline =
        run.timeout_seconds > 0 ? now_milliseconds() + 1000 * run.timeout_seconds : 0;
    bool killed = false;
    int64_t next_piece_at = 0;
    char chunk[65536];
    while (out_open || err_open || terminal_open || in_fd >= 0) {
        pollfd fds[4];
        int n = 0;
        int out_index = -1, err_index = -1, in_index = -1, terminal_index = -1;
        if (out_open) {
            fds[n] = {out_pipe[0], POLLIN, 0};
            out_index = n++;
        }
        if (err_open) {
            fds[n] = {err_pipe[0], POLLIN, 0};
            err_index = n++;
        }
        // During a pause the input pipe is left out of the poll, since its readiness for writing
        // would end the wait at once.
        const bool pausing = in_fd >= 0 && next_piece_at != 0 && now_milliseconds() < next_piece_at;
        if (in_fd >= 0 && !pausing) {
            fds[n] = {in_fd, POLLOUT, 0};
            in_index = n++;
        }
        if (terminal_open) {
            fds[n] = {master, POLLIN, 0};
            terminal_index = n++;
        }
        int wait_ms = -1;
        // Once the child is killed the wait has no limit again, and the loop just drains what is
        // left.
        if (deadline != 0 && !killed)
            wait_ms = static_cast<int>(std::max<int64_t>(0, deadline - now_milliseconds()));
        if (pausing) {
            // The sooner of the two waits wins: with 2 ms of pause and 500 ms to the deadline,
            // wait_ms becomes 3.
            const int pause_ms = static_cast<int>(next_piece_at - now_milliseconds()) + 1;
            if (wait_ms < 0 || pause_ms < wait_ms) wait_ms = pause_ms;
        }
        int ready = poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        // This timeout may be the pause's rather than the deadline's, so it must not kill the
        // child.
        if (ready == 0 && pausing) continue;
        if (ready == 0) {
            // Past the deadline: a program waiting on a terminal would otherwise hang the test.
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        // Any event counts, not just POLLIN: a hang-up with no data left must reach read, whose 0
        // closes the stream.
        if (out_index >= 0 && fds[out_index].revents) {
            ssize_t got = read(out_pipe[0], chunk, sizeof chunk);
            if (got > 0)
                result.out.append(chunk, static_cast<size_t>(got));
            else
                out_open = false;
        }
        if (err_index >= 0 && fds[err_index].revents) {
            ssize_t got = read(err_pipe[0], chunk, sizeof chunk);
            if (got > 0)
                result.err.append(chunk, static_cast<size_t>(got));
            else
                err_open = false;
        }
        if (terminal_index >= 0 && fds[terminal_index].revents) {
            // Once every holder of the other side has closed it, reads fail with EIO.
            ssize_t got = read(master, chunk, sizeof chunk);
            if (got > 0)
                result.terminal.append(chunk, static_cast<size_t>(got));
            else
                terminal_open = false;
        }
        if (in_index >= 0 && fds[in_index].revents) {
            size_t size = run.input.size() - written;
            // Ten bytes with input_piece 4 go out as 4, 4 and 2.
            if (run.input_piece != 0 && size > run.input_piece) size = run.input_piece;
            ssize_t put = (fds[in_index].revents & POLLOUT)
                              ? write(in_fd, run.input.data() + written, size)
                              : -1;
            if (put > 0) written += static_cast<size_t>(put);
            if (put > 0 && run.input_piece != 0) next_piece_at = now_milliseconds() + 2;
            if (put < 0 && errno == EAGAIN) continue;
            // Closing gives the child its end of file. A failed write also ends the feeding, but
            // the child's output is still collected.
            if (put < 0 || written == run.input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (master >= 0) close(master);
    // Waiting before the streams are drained could hang, with the child blocked on a full pipe.
    result.status = wait_program(pid);
    return result;
}

ProgramResult run_morvek(const std::vector<std::string>& args, const std::string& input) {
    ProgramRun run;
    run.args = args;
    run.input = input;
    return run_program(run);
}

// The run holds only the folder's path, so dir must outlive any use of it.
ProgramRun program_in(const ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input, const std::vector<std::string>& env) {
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path;
    run.input = input;
    run.env = env;
    return run;
}

ProgramResult run_in(const ScratchDir& dir, const std::vector<std::string>& args,
                     const std::string& input, const std::vector<std::string>& env) {
    return run_program(program_in(dir, args, input, env));
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvek-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path = tmpl;
}

ScratchDir::~ScratchDir() {
    // Errors go to ec because cleanup is best effort and a destructor must not throw.
    std::error_code ec;
    // Tests may leave read-only files and folders behind; open them up before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // The iterator visits only what lies below path, so the folder itself is opened up separately.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool file_exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}
