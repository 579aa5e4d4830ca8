// Test helper: runs the built morvek as a child process with given arguments, standard input and
// working folder, and collects its standard output, standard error and exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    std::string terminal;  // what the program wrote to its pseudo-terminal, byte for byte
    int status;            // exit status, or 128 + signal number when killed by a signal
};

struct ProgramRun {
    std::vector<std::string> args;  // after the program name
    std::string input;              // bytes fed to standard input
    std::string cwd;                // empty: the test's own folder
    std::string argv0;              // empty: the binary's own path (sets the mode by its name)
    // Runs a copy of the binary that every user can reach, for runs as another user from a
    // checkout in a folder only its owner may enter.
    bool reachable_by_all = false;
    bool close_stdin = false;      // run with standard input closed instead of a pipe
    std::vector<std::string> env;  // extra NAME=value entries for the child's environment
    std::string stdout_path;       // non-empty: standard output goes to this file (e.g. /dev/full)
    int stdin_fd = -1;             // set: standard input is this descriptor (input is then unused)
    // Set: input goes down the pipe in pieces of this size, with a pause after each, so that the
    // program's reads come in those pieces.
    size_t input_piece = 0;
    // Handles among 0, 1 and 2 put on one new pseudo-terminal instead (raw, so bytes pass as they
    // are; 80 columns). Nothing is typed on it; a handle there gives nothing to out or err.
    std::vector<int> terminal_handles;
    int timeout_seconds = 0;  // set: the program is killed (status 128 + 9) if still running
    // Run in the child just before the program starts: limits, signal dispositions, another user,
    // closed handles.
    std::function<void()> before_exec;
};

// Path of the morvek binary under test (set by the build).
const std::string& morvek_binary();
// A copy of it in a folder of its own that every user may enter, made on the first call and
// removed when the test program ends.
const std::string& binary_for_every_user();
ProgramResult run_program(const ProgramRun& run);
// Starts the program without waiting for it: standard input from /dev/null, standard output and
// standard error into the given files. Returns the process id.
int start_program(const ProgramRun& run, const std::string& out_path, const std::string& err_path);
// Waits for a started program: its exit status, or 128 + signal number.
int wait_program(int pid);
// Shorthand: arguments and input only.
ProgramResult run_morvek(const std::vector<std::string>& args, const std::string& input = "");

// A fresh empty folder under the system's temporary folder, removed by the destructor.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A run of the program in dir with args (and input and extra environment entries), ready to be
// changed or started.
ProgramRun program_in(const ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& input = "", const std::vector<std::string>& env = {});
// The same run, run to its end.
ProgramResult run_in(const ScratchDir& dir, const std::vector<std::string>& args,
                     const std::string& input = "", const std::vector<std::string>& env = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
