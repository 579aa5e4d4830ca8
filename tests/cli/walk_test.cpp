// -r: folder operands walked depth first in byte order; the files a direction takes handled as
// operands, names ending in Z passed over in silence when compressing, files not in this format
// passed over when reading; links neither followed nor touched; folders that cannot be read
// reported while the rest goes on; with --long-names any tree comes back as it was.
#include "tests/support/cannot_run.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::string stream_of(const std::string& data) {
    return run_morvek({}, data).out;
}

std::string with_saved(const std::string& stream, char saved) {
    return stream.substr(0, 2) + std::string(1, static_cast<char>(stream[2] | 0x20)) + saved +
           stream.substr(3);
}

// "name: Compression: X% -- replaced with out\n", as -v reports a file compressed in place.
std::string replaced_line(const std::string& name, const std::string& data,
                          const std::string& out) {
    std::string stats = run_morvek({"-v"}, data).err;
    return name + ": " + stats.substr(0, stats.size() - 1) + " -- replaced with " + out + "\n";
}

void make_folder(const ScratchDir& dir, const std::string& name) {
    ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0) << name;
}

const std::string a_text = text_like(5000, 1);
const std::string b_text = text_like(7000, 2);
const std::string c_text = text_like(3000, 3);
const std::string d_text = text_like(9000, 4);
const std::string outside_text = text_like(4000, 5);

// top/: files, a sub-folder two deep, an empty folder, names ending in Z and z, links to a file
// in the tree and to a folder and a file outside it.
void make_tree(const ScratchDir& dir) {
    make_folder(dir, "top");
    make_folder(dir, "top/sub");
    make_folder(dir, "top/sub/deep");
    make_folder(dir, "top/empty");
    make_folder(dir, "outside");
    write_file(dir.file("outside/o"), outside_text);
    write_file(dir.file("top/a.txt"), a_text);
    write_file(dir.file("top/B"), b_text);
    write_file(dir.file("top/done.Z"), stream_of(c_text));
    write_file(dir.file("top/old.z"), stream_of(d_text));
    write_file(dir.file("top/sub/c.c"), c_text);
    write_file(dir.file("top/sub/deep/d"), d_text);
    ASSERT_EQ(symlink("a.txt", dir.file("top/file_link").c_str()), 0);
    ASSERT_EQ(symlink("../outside", dir.file("top/folder_link").c_str()), 0);
    ASSERT_EQ(symlink("../../outside/o", dir.file("top/sub/outside_link").c_str()), 0);
}

// Runs as nobody when the tests run as root, since root reads every folder; empty otherwise.
// Sets skip_reason when that cannot be done.
std::function<void()> unprivileged(std::string& skip_reason) {
    if (geteuid() != 0) return nullptr;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        skip_reason = "running as root and there is no user nobody to run as";
        return nullptr;
    }
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    return [uid, gid] {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    };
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

TEST(Walk, CompressesATreeAndExpandsItBack) {
    ScratchDir dir;
    make_tree(dir);
    const auto outside_before = tree_snapshot(dir.file("outside"));

    ProgramResult r = run_in(dir, {"-rv", "top"});
    // Byte order: B before a.txt; a sub-folder where its name falls; Z names in silence; every
    // line names its file by its path in the walk.
    EXPECT_EQ(r.err, replaced_line("top/B", b_text, "top/B.Z") +
                         "top/a.txt: part of filename extension will be replaced by Z\n" +
                         replaced_line("top/a.txt", a_text, "top/a.txZ") +
                         "top/file_link: is a symbolic link -- no change\n"
                         "top/folder_link: is a symbolic link -- no change\n" +
                         replaced_line("top/sub/c.c", c_text, "top/sub/c.cZ") +
                         replaced_line("top/sub/deep/d", d_text, "top/sub/deep/d.Z") +
                         "top/sub/outside_link: is a symbolic link -- no change\n");
    EXPECT_EQ(r.status, 2);  // the links, left alone by a rule
    const std::map<std::string, std::string> compressed = tree_snapshot(dir.file("top"));
    const std::map<std::string, std::string> expected = {
        {"B.Z", "file 420 " + stream_of(b_text)},
        {"a.txZ", "file 420 " + with_saved(stream_of(a_text), 't')},
        {"done.Z", "file 420 " + stream_of(c_text)},
        {"empty", "folder"},
        {"file_link", "link -> a.txt"},
        {"folder_link", "link -> ../outside"},
        {"old.z", "file 420 " + stream_of(d_text)},
        {"sub", "folder"},
        {"sub/c.cZ", "file 420 " + stream_of(c_text)},
        {"sub/deep", "folder"},
        {"sub/deep/d.Z", "file 420 " + stream_of(d_text)},
        {"sub/outside_link", "link -> ../../outside/o"},
    };
    EXPECT_TRUE(compressed == expected);
    EXPECT_TRUE(tree_snapshot(dir.file("outside")) == outside_before);

    // Expansion takes the compressed names only, done.Z and old.z among them.
    r = run_in(dir, {"-dr", "top"});
    EXPECT_EQ(r.err,
              "top/a.txZ: Restoring filename char.\n"
              "top/file_link: is a symbolic link -- no change\n"
              "top/folder_link: is a symbolic link -- no change\n"
              "top/sub/outside_link: is a symbolic link -- no change\n");
    EXPECT_EQ(r.status, 2);
    const std::map<std::string, std::string> expanded = tree_snapshot(dir.file("top"));
    EXPECT_TRUE(expanded == (std::map<std::string, std::string>{
                                {"B", "file 420 " + b_text},
                                {"a.txt", "file 420 " + a_text},
                                {"done", "file 420 " + c_text},
                                {"empty", "folder"},
                                {"file_link", "link -> a.txt"},
                                {"folder_link", "link -> ../outside"},
                                {"old", "file 420 " + d_text},
                                {"sub", "folder"},
                                {"sub/c.c", "file 420 " + c_text},
                                {"sub/deep", "folder"},
                                {"sub/deep/d", "file 420 " + d_text},
                                {"sub/outside_link", "link -> ../../outside/o"},
                            }));
    EXPECT_TRUE(tree_snapshot(dir.file("outside")) == outside_before);
}

TEST(Walk, WithOtherOptionsAndOperands) {
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
        std::map<std::string, std::string> files;  // the tree afterwards
    };
    const std::string plain = text_like(2000, 8);
    const std::map<std::string, std::string> untouched = {
        {"t", "folder"},
        {"t/p", "file 420 " + plain},
        {"t/s", "folder"},
        {"t/s/q", "file 420 " + b_text},
        {"t/s/x.Z", "file 420 " + stream_of(c_text)}};
    const std::vector<Case> cases = {
        // Without links, names ending in Z pass in silence and the status stays 0.
        {{"-r", "t"},
         "",
         "",
         0,
         {{"t", "folder"},
          {"t/p.Z", "file 420 " + stream_of(plain)},
          {"t/s", "folder"},
          {"t/s/q.Z", "file 420 " + stream_of(b_text)},
          {"t/s/x.Z", "file 420 " + stream_of(c_text)}}},
        {{"-rk", "t"},
         "",
         "",
         0,
         {{"t", "folder"},
          {"t/p", "file 420 " + plain},
          {"t/p.Z", "file 420 " + stream_of(plain)},
          {"t/s", "folder"},
          {"t/s/q", "file 420 " + b_text},
          {"t/s/q.Z", "file 420 " + stream_of(b_text)},
          {"t/s/x.Z", "file 420 " + stream_of(c_text)}}},
        {{"-dr", "t/"},
         "",
         "",
         0,
         {{"t", "folder"},
          {"t/p", "file 420 " + plain},
          {"t/s", "folder"},
          {"t/s/q", "file 420 " + b_text},
          {"t/s/x", "file 420 " + c_text}}},
        // To standard output: one stream of the files in walk order, the tree left as it is.
        {{"-rc", "t"}, stream_of(plain + b_text), "", 0, untouched},
        {{"-drc", "t"}, c_text, "", 0, untouched},
        // A folder operand without -r; a file operand with -r.
        {{"t"}, "", "t: is a folder -- no change\n", 2, untouched},
        {{"-d", "t"}, "", "t.Z: No such file or directory\n", 1, untouched},
        {{"-rc", "t/p"}, stream_of(plain), "", 0, untouched},
        // A link given as the operand is not walked.
        {{"-r", "link"}, "", "link: is a symbolic link -- no change\n", 2, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        make_folder(dir, "t");
        make_folder(dir, "t/s");
        write_file(dir.file("t/p"), plain);
        write_file(dir.file("t/s/q"), b_text);
        write_file(dir.file("t/s/x.Z"), stream_of(c_text));
        ASSERT_EQ(symlink("t", dir.file("link").c_str()), 0);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_TRUE(r.out == c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        auto files = tree_snapshot(dir.path);
        files.erase("link");
        EXPECT_TRUE(files == c.files);
    }
}

TEST(Walk, UnreadableFoldersAreReportedAndTheRestGoesOn) {
    std::string skip_reason;
    std::function<void()> as_other_user = unprivileged(skip_reason);
    if (!skip_reason.empty()) CANNOT_RUN_HERE(skip_reason);
    for (mode_t locked_mode : {0000, 0300, 0600}) {  // neither, no reading, no searching
        SCOPED_TRACE(locked_mode);
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        make_folder(dir, "t");
        make_folder(dir, "t/a");
        make_folder(dir, "t/b");
        write_file(dir.file("t/a/f"), a_text);
        write_file(dir.file("t/b/g"), b_text);
        write_file(dir.file("t/h"), c_text);
        for (const char* folder : {"t", "t/a", "t/b"})
            ASSERT_EQ(chmod(dir.file(folder).c_str(), 0777), 0);
        for (const char* file : {"t/a/f", "t/b/g", "t/h"})
            ASSERT_EQ(chmod(dir.file(file).c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.file("t/a").c_str(), locked_mode), 0);
        ProgramRun run;
        run.args = {"-r", "t"};
        run.cwd = dir.path;
        run.before_exec = as_other_user;
        run.reachable_by_all = as_other_user != nullptr;
        ProgramResult r = run_program(run);
        // 126 and 127 come from the child before the program starts.
        if (as_other_user && (r.status == 126 || r.status == 127))
            CANNOT_RUN_HERE("the program cannot be started as nobody here (status " << r.status
                                                                                    << ")");
        EXPECT_EQ(r.err, "t/a: Permission denied\n");
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(chmod(dir.file("t/a").c_str(), 0755), 0);
        EXPECT_TRUE(read_file(dir.file("t/a/f")) == a_text);
        EXPECT_FALSE(file_exists(dir.file("t/a/f.Z")));
        EXPECT_TRUE(read_file(dir.file("t/b/g.Z")) == stream_of(b_text));
        EXPECT_TRUE(read_file(dir.file("t/h.Z")) == stream_of(c_text));
    }
}

TEST(Walk, AFolderSwappedForALinkMidWalkLeadsNowhereElse) {
    // Held while the first file of top/sub is finished, the test moves top/sub away and puts a
    // link to outside/ in its place: the walk goes on in the folder it entered, the moved one.
    ScratchDir dir;
    make_folder(dir, "top");
    make_folder(dir, "top/sub");
    make_folder(dir, "outside");
    write_file(dir.file("top/sub/a"), a_text);
    write_file(dir.file("top/sub/b"), b_text);
    write_file(dir.file("outside/b"), outside_text);
    ProgramRun run;
    run.args = {"-rv", "top"};
    run.cwd = dir.path;
    StalledRun r = run_stalled(run, "chmod", [&](int) {
        ASSERT_EQ(rename(dir.file("top/sub").c_str(), dir.file("top/moved").c_str()), 0);
        ASSERT_EQ(symlink("../outside", dir.file("top/sub").c_str()), 0);
    });
    ASSERT_TRUE(r.stalled);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, replaced_line("top/sub/a", a_text, "top/sub/a.Z") +
                         replaced_line("top/sub/b", b_text, "top/sub/b.Z"));
    EXPECT_TRUE(tree_snapshot(dir.file("outside")) ==
                (std::map<std::string, std::string>{{"b", "file 420 " + outside_text}}));
    EXPECT_TRUE(tree_snapshot(dir.file("top")) ==
                (std::map<std::string, std::string>{{"moved", "folder"},
                                                    {"moved/a.Z", "file 420 " + stream_of(a_text)},
                                                    {"moved/b.Z", "file 420 " + stream_of(b_text)},
                                                    {"sub", "link -> ../outside"}}));
}

TEST(Walk, AnOutputOutsideTheFileFolderIsRefused) {
    // t/.Z would expand to t itself.
    ScratchDir dir;
    make_folder(dir, "t");
    write_file(dir.file("t/.Z"), stream_of(a_text));
    ProgramResult r = run_in(dir, {"-dr", "t"});
    EXPECT_EQ(r.err, "t/.Z: output t/ is not in the folder being walked -- no change\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(tree_snapshot(dir.path) ==
                (std::map<std::string, std::string>{{"t", "folder"},
                                                    {"t/.Z", "file 420 " + stream_of(a_text)}}));
}

TEST(Walk, ReadingWalksPassOverFilesNotInThisFormat) {
    // Names a reading walk takes, holding no stream of this format: another compressor's, an
    // empty file, a first magic byte alone. A header of this format that is refused stays an error.
    const std::map<std::string, std::string> not_ours = {
        {"changelog.gz", "plain text, not compressed"},
        {"s/a.tgz", std::string("\x1f\x8b\x08\x00junk", 8)},
        {"e.z", ""},
        {"one.Z", "\x1f"},
    };
    const std::string done = stream_of(a_text);
    const std::string passed = "t/changelog.gz: not in compressed format -- passed over\n";
    const std::string passed_rest =
        "t/e.z: not in compressed format -- passed over\n"
        "t/one.Z: not in compressed format -- passed over\n"
        "t/s/a.tgz: not in compressed format -- passed over\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
        bool expanded;  // done.Z became done
    };
    const std::vector<Case> cases = {
        {{"-dr", "t"}, "", 0, true},
        {{"-drv", "t"}, passed + "t/done.Z:  -- replaced with t/done\n" + passed_rest, 0, true},
        {{"-trv", "t"}, passed + "t/done.Z: OK\n" + passed_rest, 0, false},
        {{"-lr", "t"}, "", 0, false},
        {{"-drc", "t"}, "", 0, false},
        // Named, such a file is an error as it always was.
        {{"-d", "t/changelog.gz"}, "t/changelog.gz: not in compressed format\n", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        make_folder(dir, "t");
        make_folder(dir, "t/s");
        for (const auto& [name, data] : not_ours) write_file(dir.file("t/" + name), data);
        write_file(dir.file("t/done.Z"), done);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        std::map<std::string, std::string> expected = {{"s", "folder"}};
        for (const auto& [name, data] : not_ours) expected[name] = "file 420 " + data;
        expected[c.expanded ? "done" : "done.Z"] = "file 420 " + (c.expanded ? a_text : done);
        EXPECT_TRUE(tree_snapshot(dir.file("t")) == expected);
    }
}

TEST(Walk, OnlyTheExactShapeOfATemporaryNameIsPassedOver) {
    // Near misses are files of the tree like any other: six letters or digits after the suffix,
    // a leading dot, a name before the suffix.
    const std::vector<std::string> near_misses = {".a.morvek-tmp-abc12", ".a.morvek-tmp-abc_12",
                                                  "a.morvek-tmp-abc123", ".morvek-tmp-abc123"};
    const std::string exact = ".a.morvek-tmp-Ab3dE9";
    ScratchDir dir;
    make_folder(dir, "t");
    for (const std::string& name : near_misses) write_file(dir.file("t/" + name), a_text);
    write_file(dir.file("t/" + exact), b_text);
    ASSERT_EQ(chmod(dir.file("t/" + exact).c_str(), 0600), 0);
    ProgramResult r = run_in(dir, {"-rv", "--long-names", "t"});
    EXPECT_NE(r.err.find("t/" + exact + ": temporary file of a morvek run -- passed over\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 0);
    std::map<std::string, std::string> expected = {{exact, "file 384 " + b_text}};
    for (const std::string& name : near_misses)
        expected[name + ".Z"] = "file 420 " + stream_of(a_text);
    EXPECT_TRUE(tree_snapshot(dir.file("t")) == expected);
}

TEST(Walk, WithLongNamesAnyTreeComesBack) {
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

TEST(Walk, WithLongNamesANameTooLongForItsFolderIsSkipped) {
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
