// The exit status as scripts read it: every operand counts, an error (1) wins over a warning (2)
// whatever their order; filter mode and -c succeed once the whole output is written; several
// operands with -c make one stream; links are left alone unless forced.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string sample = text_like(6000, 17);

std::string stream_of(const std::string& data) {
    return run_morvek({}, data).out;
}

std::string expanded(const std::string& stream) {
    return run_morvek({"-d"}, stream).out;
}

// One kind of operand: how it is made under a name in the folder, the name to give on the command
// line, the message it gives and the status it alone gives.
struct Kind {
    const char* label;
    std::function<void(const ScratchDir&, const std::string&)> make;
    std::function<std::string(const std::string&)> operand;  // from the name it was made under
    std::function<std::string(const std::string&)> err;      // from the name it was made under
    int status;
};

std::string same(const std::string& name) {
    return name;
}

void make_plain(const ScratchDir& dir, const std::string& name, const std::string& content) {
    write_file(dir.file(name), content);
}

// What each kind of operand gives when compressing.
std::vector<Kind> compression_kinds() {
    return {
        {"good", [](const ScratchDir& d, const std::string& n) { make_plain(d, n, sample); }, same,
         [](const std::string&) { return std::string(); }, 0},
        // Seven bytes of "a" code into eight.
        {"larger", [](const ScratchDir& d, const std::string& n) { make_plain(d, n, "aaaaaaa"); },
         same, [](const std::string&) { return std::string(); }, 2},
        {"missing", [](const ScratchDir&, const std::string&) {}, same,
         [](const std::string& n) { return n + ": No such file or directory\n"; }, 1},
        {"folder",
         [](const ScratchDir& d, const std::string& n) {
             ASSERT_EQ(mkdir(d.file(n).c_str(), 0755), 0);
         },
         same, [](const std::string& n) { return n + ": is a folder -- no change\n"; }, 2},
        {"z_suffix",
         [](const ScratchDir& d, const std::string& n) { make_plain(d, n + "Z", sample); },
         [](const std::string& n) { return n + "Z"; },
         [](const std::string& n) { return n + "Z: already has Z suffix -- no change\n"; }, 2},
        {"fifo",
         [](const ScratchDir& d, const std::string& n) {
             ASSERT_EQ(mkfifo(d.file(n).c_str(), 0644), 0);
         },
         same, [](const std::string& n) { return n + ": not a regular file -- no change\n"; }, 2},
        {"symbolic_link",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n + ".target", sample);
             ASSERT_EQ(symlink((n + ".target").c_str(), d.file(n).c_str()), 0);
         },
         same, [](const std::string& n) { return n + ": is a symbolic link -- no change\n"; }, 2},
        {"hard_link",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n, sample);
             ASSERT_EQ(link(d.file(n).c_str(), d.file(n + ".other").c_str()), 0);
         },
         same, [](const std::string& n) { return n + ": has 1 other links -- no change\n"; }, 2},
        // Handle 2 is a pipe here, so the question cannot be answered: not overwritten.
        {"not_overwritten",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n, sample);
             make_plain(d, n + ".Z", "old");
         },
         same,
         [](const std::string& n) {
             return n + ".Z already exists; do you wish to overwrite " + n +
                    ".Z (y or n)? stderr: Bad file descriptor\n\tnot overwritten\n";
         },
         2},
        // A dangling link under the output's name: the output cannot be created.
        {"output_blocked",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n, sample);
             ASSERT_EQ(symlink("nowhere", d.file(n + ".Z").c_str()), 0);
         },
         same, [](const std::string& n) { return n + ".Z: File exists\n"; }, 1},
    };
}

// What each kind of operand gives when expanding.
std::vector<Kind> expansion_kinds() {
    return {
        {"good",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n + ".Z", stream_of(sample));
         },
         same, [](const std::string&) { return std::string(); }, 0},
        {"missing", [](const ScratchDir&, const std::string&) {}, same,
         [](const std::string& n) { return n + ".Z: No such file or directory\n"; }, 1},
        {"not_compressed",
         [](const ScratchDir& d, const std::string& n) { make_plain(d, n + ".Z", "just text"); },
         same, [](const std::string& n) { return n + ".Z: not in compressed format\n"; }, 1},
        {"too_wide",
         [](const ScratchDir& d, const std::string& n) {
             std::string s = stream_of(sample);
             s[2] = '\x91';
             make_plain(d, n + ".Z", s);
         },
         same,
         [](const std::string& n) {
             return n + ".Z: compressed with 17 bits, can only handle 16 bits\n";
         },
         1},
        // Codes 65, 400, 258: a chain through an entry no stream defines.
        {"damaged",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n + ".Z", std::string("\x1f\x9d\x8c\x41\x20\x0b\x04", 7));
         },
         same,
         [](const std::string& n) {
             return n + ".Z: damaged compressed data, expansion stopped\n";
         },
         1},
        {"symbolic_link",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n + ".target", stream_of(sample));
             ASSERT_EQ(symlink((n + ".target").c_str(), d.file(n + ".Z").c_str()), 0);
         },
         same, [](const std::string& n) { return n + ".Z: is a symbolic link -- no change\n"; }, 2},
        {"hard_link",
         [](const ScratchDir& d, const std::string& n) {
             make_plain(d, n + ".Z", stream_of(sample));
             ASSERT_EQ(link(d.file(n + ".Z").c_str(), d.file(n + ".other").c_str()), 0);
             ASSERT_EQ(link(d.file(n + ".Z").c_str(), d.file(n + ".third").c_str()), 0);
         },
         same, [](const std::string& n) { return n + ".Z: has 2 other links -- no change\n"; }, 2},
    };
}

// Runs the operands made from kinds under the names op0, op1, ...: the status, the messages in
// operand order, and every good operand done whatever came before it.
void expect_operands(const std::vector<std::string>& options, const std::vector<const Kind*>& kinds,
                     bool expand, int status) {
    ScratchDir dir;
    std::vector<std::string> args = options;
    std::string err;
    std::string shown;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const std::string name = "op" + std::to_string(k);
        kinds[k]->make(dir, name);
        args.push_back(kinds[k]->operand(name));
        err += kinds[k]->err(name);
        shown += std::string(" ") + kinds[k]->label;
    }
    SCOPED_TRACE(shown);
    ProgramResult r = run_in(dir, args);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.err, err);
    for (size_t k = 0; k < kinds.size(); ++k) {
        if (std::string(kinds[k]->label) != "good") continue;
        const std::string name = dir.file("op" + std::to_string(k));
        EXPECT_FALSE(file_exists(expand ? name + ".Z" : name)) << name;
        EXPECT_TRUE(read_file(expand ? name : name + ".Z") == (expand ? sample : stream_of(sample)))
            << name;
    }
}

void expect_each_kind_in_each_place(const std::vector<Kind>& kinds,
                                    const std::vector<std::string>& options, bool expand) {
    const Kind& good = kinds[0];
    for (const Kind& kind : kinds) {
        expect_operands(options, {&kind}, expand, kind.status);
        expect_operands(options, {&kind, &good, &good}, expand, kind.status);
        expect_operands(options, {&good, &kind, &good}, expand, kind.status);
        expect_operands(options, {&good, &good, &kind}, expand, kind.status);
    }
    // An error wins over a warning in either order, and over several warnings.
    for (const Kind& warning : kinds) {
        if (warning.status != 2) continue;
        for (const Kind& error : kinds) {
            if (error.status != 1) continue;
            expect_operands(options, {&warning, &error}, expand, 1);
            expect_operands(options, {&error, &warning}, expand, 1);
        }
    }
    for (const Kind& warning : kinds)
        if (warning.status == 2) expect_operands(options, {&warning, &good, &warning}, expand, 2);
}

const Kind& kind_named(const std::vector<Kind>& kinds, const std::string& label) {
    for (const Kind& k : kinds)
        if (label == k.label) return k;
    ADD_FAILURE() << "no kind " << label;
    return kinds[0];
}

}  // namespace

TEST(ExitStatus, EveryOperandCountsWhenCompressing) {
    expect_each_kind_in_each_place(compression_kinds(), {}, false);
}

TEST(ExitStatus, EveryOperandCountsWhenExpanding) {
    expect_each_kind_in_each_place(expansion_kinds(), {"-d"}, true);
}

// A Ctrl-Z that cuts a text short keeps the file: an error, since the text could not be read whole.
TEST(ExitStatus, TextCutShortIsAnError) {
    const std::vector<Kind> kinds = compression_kinds();
    const Kind cut = {
        "cut",
        [](const ScratchDir& d, const std::string& n) {
            make_plain(d, n,
                       sample +
                           "\x1a"
                           "more");
        },
        same,
        [](const std::string& n) {
            return n + ": text ends at a Ctrl-Z before the end of the file -- no change\n";
        },
        1};
    expect_operands({"-a"}, {&cut, &kind_named(kinds, "good")}, false, 1);
    expect_operands({"-a"}, {&kind_named(kinds, "larger"), &cut}, false, 1);
}

// Nothing is left in place in filter mode or with -c: the whole stream written is a success, and
// -v still shows the growth.
TEST(ExitStatus, WholeOutputWrittenIsSuccessHoweverLarge) {
    const std::string noise = random_bytes(200000, 3);
    ProgramResult filter = run_morvek({"-v"}, noise);
    EXPECT_EQ(filter.status, 0);
    EXPECT_GT(filter.out.size(), noise.size());
    EXPECT_EQ(filter.err.substr(0, 14), "Compression: -");
    EXPECT_TRUE(expanded(filter.out) == noise);

    ScratchDir dir;
    write_file(dir.file("noise"), noise);
    ProgramResult to_stdout = run_in(dir, {"-c", "noise"});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_TRUE(to_stdout.out == filter.out);

    // In place the larger result is not kept: a warning.
    ProgramResult in_place = run_in(dir, {"-v", "noise"});
    EXPECT_EQ(in_place.status, 2);
    EXPECT_NE(in_place.err.find(" -- file unchanged\n"), std::string::npos);
    EXPECT_TRUE(read_file(dir.file("noise")) == noise);
    EXPECT_FALSE(file_exists(dir.file("noise.Z")));
    ProgramResult forced = run_in(dir, {"-f", "noise"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_TRUE(read_file(dir.file("noise.Z")) == filter.out);
}

// -c with several operands: the stream expands to what cat gives of the files that could be
// read, each read in text mode with -a; one statistics line at the end with -v.
TEST(ExitStatus, SeveralOperandsToStdoutMakeOneStream) {
    const std::string a = text_like(40000, 1);
    const std::string b = "line one\r\nline two\r\nlone\rcarriage\r\n";
    const std::string c = binary_like(30000, 2);
    // A file as text mode reads it: CR LF as LF, nothing from a Ctrl-Z on (c holds some), and the
    // next file goes on from its own start.
    auto text_read = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size() && s[i] != '\x1a'; ++i)
            if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
        return out;
    };
    struct Case {
        std::vector<std::string> args;
        std::string joined;  // what the stream must expand to
        std::string err;     // before the statistics line
        int status;
    };
    const Case cases[] = {
        {{"-c", "a", "b"}, a + b, "", 0},
        {{"-c", "a", "b", "c"}, a + b + c, "", 0},
        {{"-c", "a", "missing", "c"}, a + c, "missing: No such file or directory\n", 1},
        {{"-c", "missing", "b", "c"}, b + c, "missing: No such file or directory\n", 1},
        {{"-c", "a", "b", "missing"}, a + b, "missing: No such file or directory\n", 1},
        {{"-c", "a", "OLD.Z", "c"}, a + c, "OLD.Z: already has Z suffix -- no change\n", 2},
        {{"-c", "folder", "a", "missing"},
         a,
         "folder: is a folder -- no change\nmissing: No such file or directory\n",
         1},
        {{"-c", "a", "folder"}, a, "folder: is a folder -- no change\n", 2},
        {{"-ca", "a", "b", "c"}, text_read(a) + text_read(b) + text_read(c), "", 0},
        {{"-ca", "b", "missing", "b"},
         text_read(b) + text_read(b),
         "missing: No such file or directory\n",
         1},
    };
    for (const Case& c_ : cases) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(testing::PrintToString(c_.args) + (verbose ? " -v" : ""));
            ScratchDir dir;
            write_file(dir.file("a"), a);
            write_file(dir.file("b"), b);
            write_file(dir.file("c"), c);
            write_file(dir.file("OLD.Z"), "old");
            ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
            std::vector<std::string> args = c_.args;
            if (verbose) args.insert(args.begin(), "-v");
            ProgramResult r = run_in(dir, args);
            EXPECT_EQ(r.status, c_.status);
            // The same stream as filter mode makes of the joined bytes, with the same statistics;
            // -a counts each line end as the two bytes it took.
            std::vector<std::string> filter_options;
            if (verbose) filter_options.push_back("-v");
            if (c_.args[0] == "-ca") filter_options.push_back("-a");
            ProgramResult filter = run_morvek(filter_options, c_.joined);
            EXPECT_TRUE(r.out == filter.out);
            EXPECT_EQ(r.err, c_.err + filter.err);
            EXPECT_EQ(r.out.substr(0, 3), std::string("\x1f\x9d\x8c", 3));
            EXPECT_TRUE(expanded(r.out) == c_.joined);
            EXPECT_EQ(read_file(dir.file("a")), a);
            EXPECT_FALSE(file_exists(dir.file("a.Z")));
        }
    }
}

// Links are read with -c and replaced with -f, as always; without either they stay.
TEST(ExitStatus, LinksAreReplacedOnlyWithForce) {
    const std::string stream = stream_of(sample);
    {
        ScratchDir dir;
        write_file(dir.file("target"), sample);
        ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
        ProgramResult c = run_in(dir, {"-c", "link"});
        EXPECT_EQ(c.status, 0);
        EXPECT_TRUE(c.out == stream);
        ProgramResult f = run_in(dir, {"-f", "link"});
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.err, "");
        EXPECT_TRUE(read_file(dir.file("link.Z")) == stream);
        EXPECT_TRUE(read_file(dir.file("target")) == sample);
        struct stat st;
        EXPECT_NE(lstat(dir.file("link").c_str(), &st), 0);
        // Back again: the link to a compressed file expands beside it.
        ASSERT_EQ(rename(dir.file("link.Z").c_str(), dir.file("packed").c_str()), 0);
        ASSERT_EQ(symlink("packed", dir.file("link.Z").c_str()), 0);
        ProgramResult refused = run_in(dir, {"-d", "link"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "link.Z: is a symbolic link -- no change\n");
        ProgramResult dc = run_in(dir, {"-dc", "link"});
        EXPECT_EQ(dc.status, 0);
        EXPECT_TRUE(dc.out == sample);
        ProgramResult df = run_in(dir, {"-df", "link"});
        EXPECT_EQ(df.status, 0);
        EXPECT_TRUE(read_file(dir.file("link")) == sample);
        EXPECT_TRUE(read_file(dir.file("packed")) == stream);
    }
    {
        ScratchDir dir;
        write_file(dir.file("one"), sample);
        ASSERT_EQ(link(dir.file("one").c_str(), dir.file("two").c_str()), 0);
        ProgramResult c = run_in(dir, {"-c", "one"});
        EXPECT_EQ(c.status, 0);
        EXPECT_TRUE(c.out == stream);
        ProgramResult f = run_in(dir, {"-f", "one"});
        EXPECT_EQ(f.status, 0);
        EXPECT_TRUE(read_file(dir.file("one.Z")) == stream);
        EXPECT_TRUE(read_file(dir.file("two")) == sample);
        EXPECT_FALSE(file_exists(dir.file("one")));
        ASSERT_EQ(link(dir.file("one.Z").c_str(), dir.file("three.Z").c_str()), 0);
        ProgramResult refused = run_in(dir, {"-d", "one"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "one.Z: has 1 other links -- no change\n");
        ProgramResult dc = run_in(dir, {"-dc", "one"});
        EXPECT_EQ(dc.status, 0);
        EXPECT_TRUE(dc.out == sample);
        ProgramResult df = run_in(dir, {"-df", "one"});
        EXPECT_EQ(df.status, 0);
        EXPECT_TRUE(read_file(dir.file("one")) == sample);
        EXPECT_TRUE(read_file(dir.file("three.Z")) == stream);
    }
}
