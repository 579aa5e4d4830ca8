// Test helper: runs the program with tests/support/watch_finishing.cpp preloaded, to record the
// calls that finish a file or to hold the program at one of them while the test acts.
#pragma once

#include "tests/support/run_program.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef WATCH_FINISHING_LIBRARY
#error "WATCH_FINISHING_LIBRARY must name the preloaded library"
#endif

inline void preload_watcher(ProgramRun& run) {
    run.env.push_back(std::string("LD_PRELOAD=") + WATCH_FINISHING_LIBRARY);
    run.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
}

struct StalledRun {
    bool stalled;  // the program reached the step and was held there
    int status;
    std::string err;
    std::string out;
};

// Holds the program at its first call of step ("open", "create", "chmod", "rename", "sync-folder"
// or "unlink", as tests/support/watch_finishing.cpp counts them), runs
// at_stall(pid) meanwhile, then lets it go on. A program that ends without reaching the step, or
// runs past a minute, is reported with stalled false.
inline StalledRun run_stalled(ProgramRun run, const std::string& step,
                              const std::function<void(int)>& at_stall) {
    ScratchDir side;  // flag and output files, outside the folder the program works in
    const std::string flag = side.file("held");
    preload_watcher(run);
    run.env.push_back("MORVEK_TEST_STALL_AT=" + step);
    run.env.push_back("MORVEK_TEST_STALL_FLAG=" + flag);
    int pid = start_program(run, side.file("out"), side.file("err"));
    StalledRun result = {false, -1, "", ""};
    int wstatus = 0;
    bool ended = false;
    for (int waited = 0; waited < 60000 && !file_exists(flag); ++waited) {
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            ended = true;
            break;
        }
        usleep(1000);
    }
    if (!ended && file_exists(flag)) {
        result.stalled = true;
        at_stall(pid);
        unlink(flag.c_str());
    } else if (!ended) {
        kill(pid, SIGKILL);
    }
    if (ended)
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    else
        result.status = wait_program(pid);
    result.err = read_file(side.file("err"));
    result.out = read_file(side.file("out"));
    return result;
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary file being written for final_name in folder, or "" when there is none.
inline std::string temporary_for(const std::string& folder, const std::string& final_name) {
    const std::string prefix = "." + final_name + ".morvek-tmp-";
    for (const std::string& name : folder_entries(folder))
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() == prefix.size() + 6)
            return folder + "/" + name;
    return "";
}
