// --long-names: NAME becomes NAME.Z whatever its extension, with no saved character, and NAME.Z
// comes back as NAME; names without .Z expand as they always did.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace {

ProgramResult run_in(const ScratchDir& dir, const std::vector<std::string>& args) {
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path;
    return run_program(run);
}

std::string stream_of(const std::string& data) {
    return run_morvek({}, data).out;
}

// Mode bits and both times of each named file under root, to the nanosecond, read without
// reading the files.
std::map<std::string, std::vector<long long>> attributes(const std::string& root,
                                                         const std::vector<std::string>& names) {
    std::map<std::string, std::vector<long long>> found;
    for (const std::string& name : names) {
        struct stat st = {};
        EXPECT_EQ(lstat((root + "/" + name).c_str(), &st), 0) << name;
        found[name] = {st.st_mode & 07777, st.st_atim.tv_sec, st.st_atim.tv_nsec, st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec};
    }
    return found;
}

}  // namespace

TEST(LongNames, AWalkGivesAnyTreeBack) {
    // Long, dotted, hidden, Z- and z-ending names, one already named like a compressed file, and
    // one that expands under the short rules to another name; each with its own bits and times.
    const std::vector<std::string> names = {
        "index.html",       "apt.conf", "JAZZ",         "quiz",      "old.z",
        ".bashrc",          "notes.Z",  "a.b.c.d.long", "NOTES.TXZ", "sub.d/x.tar.gz",
        "sub.d/deep/README"};
    auto data = [](size_t k) { return text_like(1000 + 300 * k, static_cast<uint32_t>(k)); };
    // Two such trees: the compressed forms are read in one, since reading moves access times,
    // and the other goes there and back.
    ScratchDir dir;
    for (const std::string tree : {"t", "u"}) {
        ASSERT_EQ(mkdir(dir.file(tree).c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file(tree + "/sub.d").c_str(), 0750), 0);
        ASSERT_EQ(mkdir(dir.file(tree + "/sub.d/deep").c_str(), 0700), 0);
        for (size_t k = 0; k < names.size(); ++k) {
            const std::string path = dir.file(tree + "/" + names[k]);
            write_file(path, data(k));
            ASSERT_EQ(chmod(path.c_str(), k % 3 == 0 ? 0640 : k % 3 == 1 ? 0600 : 0755), 0);
            const struct timespec times[2] = {{1000000000 + static_cast<long>(k), 123456789},
                                              {900000000 + static_cast<long>(k), 987654321}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }
    const auto attributes_before = attributes(dir.file("t"), names);
    const auto before = tree_snapshot(dir.file("u"));

    ProgramResult r = run_in(dir, {"-r", "--long-names", "t", "u"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Every file under its whole name and .Z, its stream without a saved character.
    for (size_t k = 0; k < names.size(); ++k)
        EXPECT_TRUE(read_file(dir.file("u/" + names[k] + ".Z")) == stream_of(data(k))) << names[k];

    r = run_in(dir, {"-dr", "--long-names", "t"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(attributes(dir.file("t"), names) == attributes_before);
    EXPECT_TRUE(tree_snapshot(dir.file("t")) == before);
}

TEST(LongNames, NamedFiles) {
    const std::string text = text_like(2000, 7);
    const std::string plain = stream_of(text);
    // The stream of text with the saved character c in its header, as the short rules make it.
    auto saved = [&](char c) {
        return plain.substr(0, 2) + std::string(1, static_cast<char>(plain[2] | 0x20)) + c +
               plain.substr(3);
    };
    struct Case {
        std::vector<std::string> args;
        std::string file, data;  // the one file before the run
        std::string err;
        std::string after, after_data;  // the one file after it
    };
    const std::vector<Case> cases = {
        {{"--long-names", "-v", "NOTES.TXT"},
         "NOTES.TXT",
         text,
         "NOTES.TXT: " + run_morvek({"-v"}, text).err.substr(0, 19) +
             " -- replaced with NOTES.TXT.Z\n",
         "NOTES.TXT.Z",
         plain},
        // Names ending in Z are not taken as compressed: the mapping is one to one.
        {{"--long-names", "JAZZ"}, "JAZZ", text, "", "JAZZ.Z", plain},
        {{"--long-names", "x.Z"}, "x.Z", text, "", "x.Z.Z", plain},
        // Expanding: NAME completes to NAME.Z, and NAME.Z gives NAME whatever its header says.
        {{"-d", "--long-names", "notes.txt"}, "notes.txt.Z", plain, "", "notes.txt", text},
        {{"-d", "--long-names", "a.Z"}, "a.Z", saved('X'), "", "a", text},
        // Other compressed names expand as without the option, saved character included.
        {{"-d", "--long-names", "NOTES.TXZ"},
         "NOTES.TXZ",
         saved('T'),
         "Restoring filename char.\n",
         "NOTES.TXT",
         text},
        // A stream made with the option expands without it to the whole name as well.
        {{"-d", "index.html.Z"}, "index.html.Z", plain, "", "index.html", text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        write_file(dir.file(c.file), c.data);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(tree_snapshot(dir.path) ==
                    (std::map<std::string, std::string>{{c.after, "file 420 " + c.after_data}}));
    }
}

TEST(LongNames, ANameTooLongForItsFolderIsSkipped) {
    // The longest entry the file system takes, with .Z added, is two characters too long.
    const std::string longest(254, 'a');
    const std::string text = text_like(1000, 3);
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("t").c_str(), 0755), 0);
    write_file(dir.file("t/" + longest), text);
    write_file(dir.file("t/b"), text);
    ProgramResult r = run_in(dir, {"-r", "--long-names", "t"});
    EXPECT_EQ(r.err, "t/" + longest + ".Z: File name too long\n");
    EXPECT_EQ(r.status, 1);
    // The walk goes on, and nothing is left of the file skipped.
    EXPECT_TRUE(tree_snapshot(dir.file("t")) ==
                (std::map<std::string, std::string>{{longest, "file 420 " + text},
                                                    {"b.Z", "file 420 " + stream_of(text)}}));
}
