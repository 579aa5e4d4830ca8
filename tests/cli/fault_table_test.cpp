// Every system call of a run failing in turn, at each of its occurrences, with each error that
// fits it, in each way of running: whatever fails, no data is lost and nothing is left behind, and
// a failure is never reported as success. The calls fail through tests/support/failing_calls,
// preloaded.
//
// After each run one of two things holds. Either the run went as it does without the failure
// (a call retried, or a failure the program has an answer for): the same status, messages, output
// and files. Or it ended with status 1 and a message with the system's text for the error, and
// for every operand the input is intact or the output is complete under its final name with the
// input gone, or both; an older output that -f was to replace is intact unless replaced by a
// complete one; no temporary file is left unless its own removal failed and it was named; and no
// output has bits its input lacked.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#ifndef FAILING_CALLS_LIBRARY
#error "FAILING_CALLS_LIBRARY must name the preloaded library"
#endif

namespace {

struct CallErrors {
    const char* call;
    std::vector<int> errors;
};

// The calls a run makes and the errors each can give on a real system; a call relative to a folder
// descriptor (openat, fstatat, renameat2, ...) is counted and failed as its plain form.
const std::vector<CallErrors> table = {
    {"open", {EACCES, EIO, EINTR, ENOSPC}},
    {"read", {EIO, EINTR}},
    {"write", {ENOSPC, EIO, EINTR}},
    {"fsync", {EIO, EINTR}},
    {"fchown", {EPERM}},
    {"fchmod", {EPERM}},
    {"futimens", {EPERM}},
    {"rename", {EACCES, EBUSY, EINVAL}},
    {"link", {EACCES, EEXIST}},
    {"unlink", {EACCES, EPERM, ENOENT}},
    {"close", {EIO}},
    {"stat", {EACCES, EIO}},
    {"lstat", {EACCES, EIO}},
    {"fstat", {EIO}},
    {"mmap", {ENOMEM}},
};

struct Operand {
    std::string input, output;
};

struct Scenario {
    const char* label;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;  // made before the run
    std::string standard_input;                // a file of those given as standard input, or ""
    std::vector<Operand> operands;             // files replaced in place
    std::string always_failing;                // faults on in every run of the scenario
};

const std::string text = text_like(300000, 5);
const std::string crlf_text = [] {
    std::string s;
    for (char c : text_like(40000, 6)) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return s;
}();
const std::string stream = run_morvek({}, text).out;

std::vector<Scenario> scenarios() {
    return {
        {"compress in place", {"DATA"}, {{"DATA", text}}, "", {{"DATA", "DATA.Z"}}, ""},
        {"expand in place", {"-d", "DATA"}, {{"DATA.Z", stream}}, "", {{"DATA.Z", "DATA"}}, ""},
        {"-f over an older output",
         {"-f", "DATA"},
         {{"DATA", text}, {"DATA.Z", "older output"}},
         "",
         {{"DATA", "DATA.Z"}},
         ""},
        {"larger result discarded",
         {"SEVEN"},
         {{"SEVEN", "aaaaaaa"}},
         "",
         {{"SEVEN", "SEVEN.Z"}},
         ""},
        {"rename by link and removal",
         {"DATA"},
         {{"DATA", text}},
         "",
         {{"DATA", "DATA.Z"}},
         "rename:22:0"},
        {"two operands, -v",
         {"-v", "A", "B"},
         {{"A", text}, {"B", text.substr(0, 70000)}},
         "",
         {{"A", "A.Z"}, {"B", "B.Z"}},
         ""},
        {"-a", {"-a", "TEXT"}, {{"TEXT", crlf_text}}, "", {{"TEXT", "TEXT.Z"}}, ""},
        {"-c", {"-c", "DATA"}, {{"DATA", text}}, "", {}, ""},
        {"-c, two operands", {"-c", "A", "B"}, {{"A", text}, {"B", crlf_text}}, "", {}, ""},
        {"-dc", {"-dc", "DATA"}, {{"DATA.Z", stream}}, "", {}, ""},
        {"filter compression", {}, {{"IN", text}}, "IN", {}, ""},
        {"filter expansion", {"-d"}, {{"IN", stream}}, "IN", {}, ""},
    };
}

struct Entry {
    std::string content;
    mode_t mode;
    time_t modified;
};

std::map<std::string, Entry> snapshot(const ScratchDir& dir) {
    std::map<std::string, Entry> files;
    for (const std::string& name : folder_entries(dir.path)) {
        struct stat st = {};
        lstat(dir.file(name).c_str(), &st);
        files[name] = {read_file(dir.file(name)), st.st_mode & 07777, st.st_mtime};
    }
    return files;
}

struct Outcome {
    ProgramResult result;
    std::map<std::string, Entry> files;
    std::map<std::string, long> counts;
};

Outcome run_scenario(const Scenario& s, const std::string& faults, bool count) {
    ScratchDir dir, side;
    for (const auto& [name, content] : s.files) {
        write_file(dir.file(name), content);
        // An old time, so that an output carrying the time of the run shows.
        const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        utimes(dir.file(name).c_str(), times);
    }
    ProgramRun run;
    run.args = s.args;
    run.cwd = dir.path;
    run.env.push_back(std::string("LD_PRELOAD=") + FAILING_CALLS_LIBRARY);
    run.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    std::string all =
        s.always_failing + (s.always_failing.empty() || faults.empty() ? "" : ",") + faults;
    if (!all.empty()) run.env.push_back("MORVEK_TEST_FAIL=" + all);
    if (count) run.env.push_back("MORVEK_TEST_CALL_COUNTS=" + side.file("counts"));
    int input_fd = -1;
    if (!s.standard_input.empty()) {
        input_fd = open(dir.file(s.standard_input).c_str(), O_RDONLY | O_CLOEXEC);
        run.stdin_fd = input_fd;
    }
    run.timeout_seconds = 60;
    Outcome outcome;
    outcome.result = run_program(run);
    if (input_fd >= 0) close(input_fd);
    outcome.files = snapshot(dir);
    if (count) {
        std::istringstream lines(read_file(side.file("counts")));
        std::string call;
        long n;
        while (lines >> call >> n) outcome.counts[call] = n;
    }
    return outcome;
}

bool is_temporary(const std::string& name) {
    return name.find(".morvek-tmp-") != std::string::npos;
}

// The checks of the file header; failures are reported with what was failed.
void check_outcome(const Scenario& s, const Outcome& clean, const Outcome& got, int error) {
    const ProgramResult& r = got.result;
    if (r.status == clean.result.status && r.err == clean.result.err && r.out == clean.result.out) {
        // As without the failure; then the files must be too, times and bits included.
        EXPECT_EQ(got.files.size(), clean.files.size());
        for (const auto& [name, entry] : clean.files) {
            auto it = got.files.find(name);
            if (it == got.files.end()) {
                ADD_FAILURE() << name << " missing";
                continue;
            }
            EXPECT_TRUE(it->second.content == entry.content) << name << " differs";
            EXPECT_EQ(it->second.mode, entry.mode) << name;
            EXPECT_EQ(it->second.modified, entry.modified) << name;
        }
        return;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::strerror(error)), std::string::npos)
        << "no system text in: " << r.err;

    for (const auto& [name, entry] : got.files) {
        if (is_temporary(name)) {
            // Left only when removing it failed, and then named.
            EXPECT_NE(r.err.find(name), std::string::npos)
                << "temporary " << name << " left: " << r.err;
            continue;
        }
        auto before = s.files.find(name);
        auto after = clean.files.find(name);
        bool as_before = before != s.files.end() && entry.content == before->second;
        bool as_after = after != clean.files.end() && entry.content == after->second.content;
        EXPECT_TRUE(as_before || as_after)
            << name << " is neither what it was nor a complete output";
        if (as_after && !as_before) {
            EXPECT_EQ(entry.mode & ~after->second.mode, 0u) << name << " gained bits";
        }
    }
    for (const Operand& op : s.operands) {
        bool input_kept =
            got.files.count(op.input) && got.files.at(op.input).content == s.files.at(op.input);
        bool output_done = got.files.count(op.output) && clean.files.count(op.output) &&
                           got.files.at(op.output).content == clean.files.at(op.output).content;
        EXPECT_TRUE(input_kept || output_done) << op.input << " and " << op.output << " both lost";
    }
    // Inputs given as standard input or with -c are never touched.
    if (s.operands.empty()) {
        for (const auto& [name, content] : s.files) {
            auto it = got.files.find(name);
            EXPECT_TRUE(it != got.files.end() && it->second.content == content)
                << name << " changed";
        }
    }
}

}  // namespace

TEST(FaultTable, EveryCallFailingAtEveryOccurrenceLosesNothing) {
    std::map<std::string, long> seen;
    int runs = 0;
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.label);
        Outcome clean = run_scenario(s, "", true);
        ASSERT_EQ(clean.result.status, std::string(s.label) == "larger result discarded" ? 2 : 0)
            << clean.result.err;
        for (const CallErrors& c : table) {
            long occurrences = clean.counts[c.call];
            seen[c.call] += occurrences;
            for (long n = 1; n <= occurrences; ++n) {
                for (int error : c.errors) {
                    std::string fault =
                        std::string(c.call) + ":" + std::to_string(error) + ":" + std::to_string(n);
                    SCOPED_TRACE(fault);
                    check_outcome(s, clean, run_scenario(s, fault, false), error);
                    ++runs;
                }
            }
        }
    }
    // Each call of the table is met somewhere, or the table tests nothing for it.
    for (const CallErrors& c : table) EXPECT_GT(seen[c.call], 0) << c.call << " never called";
    RecordProperty("runs", runs);
}
