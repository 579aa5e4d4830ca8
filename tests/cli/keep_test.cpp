// -k: the input stays beside its output in both directions, and everything else is as without it.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

const std::string text = text_like(8000, 3);

// The statistics filter mode gives for data, without the line end.
std::string statistics_of(const std::string& data) {
    std::string err = run_morvek({"-v"}, data).err;
    return err.substr(0, err.size() - 1);
}

void set_times(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct stat status_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

TEST(Keep, BothDirectionsLeaveTheInputAndGiveTheOutputItsAttributes) {
    const std::string stream = run_morvek({}, text).out;
    struct Case {
        std::vector<std::string> args;
        std::string input_name, input, output_name, output, err;
    };
    // NOTES.TXT's compressed form keeps its cut T in the header.
    const std::string saved_stream = stream.substr(0, 2) +
                                     std::string(1, static_cast<char>(stream[2] | 0x20)) + "T" +
                                     stream.substr(3);
    const std::vector<Case> cases = {
        {{"-k", "DATA"}, "DATA", text, "DATA.Z", stream, ""},
        {{"-kv", "NOTES.TXT"},
         "NOTES.TXT",
         text,
         "NOTES.TXZ",
         saved_stream,
         "NOTES.TXT: part of filename extension will be replaced by Z\nNOTES.TXT: " +
             statistics_of(text) + " -- created NOTES.TXZ\n"},
        {{"-dk", "DATA"}, "DATA.Z", stream, "DATA", text, ""},
        {{"-dkv", "NOTES.TXZ"},
         "NOTES.TXZ",
         saved_stream,
         "NOTES.TXT",
         text,
         "Restoring filename char.\nNOTES.TXZ:  -- created NOTES.TXT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        const std::string input = dir.file(c.input_name);
        write_file(input, c.input);
        ASSERT_EQ(chmod(input.c_str(), 0640), 0);
        set_times(input, 1000000000);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(read_file(input) == c.input);
        EXPECT_TRUE(read_file(dir.file(c.output_name)) == c.output);
        struct stat out = status_of(dir.file(c.output_name));
        EXPECT_EQ(out.st_mode & 07777, 0640u);
        EXPECT_EQ(out.st_mtim.tv_sec, 1000000000);
        EXPECT_EQ(status_of(input).st_mtim.tv_sec, 1000000000);
    }
}

TEST(Keep, RulesAndStatusesAsWithoutIt) {
    const std::string noise = random_bytes(4000, 9);
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
        bool output_made;
    };
    const std::vector<Case> cases = {
        // A larger result is undone, the warning status stays; -f keeps it, beside the input.
        {{"-k", "noise"}, "", 2, false},
        {{"-kv", "noise"}, "noise: " + statistics_of(noise) + " -- file unchanged\n", 2, false},
        {{"-kf", "noise"}, "", 0, true},
        // An existing output is asked about (handle 2, a pipe here, gives no answer) or -f replaces
        // it.
        {{"-k", "old"},
         "old.Z already exists; do you wish to overwrite old.Z (y or n)? stderr: Bad file "
         "descriptor\n"
         "\tnot overwritten\n",
         2,
         false},
        {{"-kf", "old"}, "", 0, true},
        // Names ending in Z, and links, are refused as without -k.
        {{"-k", "old.Z"}, "old.Z: already has Z suffix -- no change\n", 2, false},
        {{"-k", "link"}, "link: is a symbolic link -- no change\n", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        write_file(dir.file("noise"), noise);
        write_file(dir.file("old"), text);
        write_file(dir.file("old.Z"), "an older file");
        ASSERT_EQ(symlink("old", dir.file("link").c_str()), 0);
        auto before = tree_snapshot(dir.path);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        auto after = tree_snapshot(dir.path);
        // The inputs are all still there as they were; only the output may be new.
        const std::string operand = c.args.back();
        for (const auto& [name, entry] : before) {
            if (c.output_made && name == operand + ".Z") continue;
            EXPECT_EQ(after[name], entry) << name;
        }
        EXPECT_EQ(after.size(), before.size() + (c.output_made && operand == "noise" ? 1 : 0));
        if (c.output_made) {
            EXPECT_TRUE(read_file(dir.file(operand + ".Z")) ==
                        run_morvek({"-f"}, operand == "noise" ? noise : text).out);
        }
    }
}
