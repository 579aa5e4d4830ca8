// Damaged streams on the command line: -t and --recover on sound streams change nothing; damage and
// cut-short ends are reported with the exact messages and status; --recover resumes at the next
// segment, says where, and everything after the resume point is exact; in place it keeps the
// compressed file; -t writes nothing.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/wide_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

struct Stretch {
    unsigned long long from, to, resumed, out_from, out_to;
};

// The stretches of --recover's messages, in order; every line must be one.
std::vector<Stretch> stretches_of(const std::string& err, const std::string& name) {
    std::vector<Stretch> found;
    size_t at = 0;
    while (at < err.size()) {
        const size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end - at);
        at = end == std::string::npos ? err.size() : end + 1;
        Stretch s = {};
        const std::string format = name +
                                   ": damaged data at bytes %llu-%llu, resumed at %llu; output "
                                   "bytes %llu-%llu may be wrong or missing%n";
        int used = 0;
        const int got = std::sscanf(line.c_str(), format.c_str(), &s.from, &s.to, &s.resumed,
                                    &s.out_from, &s.out_to, &used);
        EXPECT_EQ(got, 5) << "not a report of a stretch: " << line;
        EXPECT_EQ(static_cast<size_t>(used), line.size()) << line;
        found.push_back(s);
    }
    return found;
}

std::string stream_of(const std::string& data, const std::vector<std::string>& options = {}) {
    return run_morvek(options, data).out;
}

// A 12-bit stream of many segments, a 9-bit one, and a 16-bit one from the wide test writer.
struct Sample {
    const char* name;
    std::string original;
    std::string stream;
};
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        const std::string mixed = text_random_mix(700 * 1024, 11);
        WideWriter writer;
        const std::string wide_input = text_random_mix(3 << 20, 12);
        return std::vector<Sample>{
            {"12 bits", mixed, stream_of(mixed)},
            {"9 bits", mixed, stream_of(mixed, {"-b", "9"})},
            {"16 bits", wide_input, wide_compress(writer, wide_input, {16, true, true})},
        };
    }();
    return all;
}

TEST(Recover, SoundStreamsComeOutAsWithoutIt) {
    const std::string text = text_like(300 * 1024, 4);
    std::vector<Sample> cases = samples();
    cases.push_back({"no resets", text, stream_of(text, {"-C"})});
    cases.push_back({"empty", "", stream_of("")});
    // Without resets the second code may name entry 256, the one being defined.
    cases.push_back(
        {"no resets, a run", std::string(5000, 'a'), stream_of(std::string(5000, 'a'), {"-C"})});
    for (const Sample& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult plain = run_morvek({"-d"}, c.stream);
        ProgramResult recovered = run_morvek({"-d", "--recover"}, c.stream);
        ASSERT_EQ(plain.out, c.original);
        EXPECT_EQ(recovered.out, c.original);
        EXPECT_EQ(recovered.err, "");
        EXPECT_EQ(recovered.status, 0);
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"-t"}, {"-t", "--recover"}}) {
            ProgramResult tested = run_morvek(args, c.stream);
            EXPECT_EQ(tested.out, "");
            EXPECT_EQ(tested.err, "");
            EXPECT_EQ(tested.status, 0);
        }
        EXPECT_EQ(run_morvek({"-t", "-v", "--recover"}, c.stream).err, "stdin: OK\n");
    }
}

// Checks a recovered output against its original: exact up to the first stretch's output, and
// from the last resume point on a whole tail of the original; the bytes lost in between.
size_t check_recovery(const Sample& c, const ProgramResult& r, size_t stretches) {
    const std::vector<Stretch> found = stretches_of(r.err, "stdin");
    EXPECT_EQ(found.size(), stretches) << r.err;
    EXPECT_EQ(r.status, 1);
    if (found.size() != stretches) return c.original.size();
    unsigned long long last_resume = 0;
    for (const Stretch& s : found) {
        EXPECT_LT(s.from, s.resumed);
        EXPECT_EQ(s.to + 1, s.resumed);
        EXPECT_GT(s.resumed, last_resume);
        EXPECT_LE(s.out_from, s.out_to);
        last_resume = s.resumed;
    }
    const size_t head = found.front().out_from;
    const size_t tail_at = found.back().out_to + 1;
    EXPECT_EQ(r.out.substr(0, head), c.original.substr(0, head));
    EXPECT_LT(tail_at, r.out.size()) << "nothing came after the resume point";
    const std::string tail = r.out.substr(tail_at);
    EXPECT_EQ(c.original.substr(c.original.size() - tail.size()), tail)
        << "the output after the resume point is not exact";
    return c.original.size() - head - tail.size();
}

TEST(Recover, ResumesAfterEachKindOfDamageAndSaysWhere) {
    struct Damage {
        const char* name;
        std::string (*apply)(const std::string&, size_t);
        bool always_seen;  // moves the code boundaries off their grid, which the codes soon show
    };
    const std::vector<Damage> damages = {
        {"21 bytes cut out",
         [](const std::string& s, size_t at) { return s.substr(0, at) + s.substr(at + 21); }, true},
        {"21 bytes put in",
         [](const std::string& s, size_t at) {
             return s.substr(0, at) + std::string(21, '\x5a') + s.substr(at);
         },
         true},
        {"a sector zeroed",
         [](const std::string& s, size_t at) {
             return s.substr(0, at) + std::string(512, '\0') + s.substr(at + 512);
         },
         false},
    };
    for (const Sample& c : samples()) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(c.name) + ", " + d.name);
            const std::string damaged = d.apply(c.stream, c.stream.size() * 2 / 5);
            ProgramResult stopped = run_morvek({"-d"}, damaged);
            ProgramResult r = run_morvek({"-d", "--recover"}, damaged);
            EXPECT_TRUE(stopped.status == 1 || !d.always_seen);
            if (stopped.status == 0) {
                // Damage the codes cannot show: both expand alike.
                EXPECT_EQ(r.out, stopped.out);
                EXPECT_EQ(r.err, "");
                continue;
            }
            EXPECT_EQ(stopped.err, "stdin: damaged compressed data, expansion stopped\n");
            const size_t lost = check_recovery(c, r, 1);
            // One segment and the way to the next at 12 bits; the segments are far longer at 16.
            EXPECT_LT(lost, c.name == std::string("16 bits") ? size_t{1} << 20 : size_t{64} << 10);
            // -t --recover says the same and writes nothing.
            ProgramResult tested = run_morvek({"-t", "--recover"}, damaged);
            EXPECT_EQ(tested.err, r.err);
            EXPECT_EQ(tested.out, "");
            EXPECT_EQ(tested.status, 1);
        }
    }
}

TEST(Recover, CodeDataWithoutHeader) {
    // -n: the width and block mode come from the command line, and offsets from the first code
    // byte.
    const Sample& c = samples()[0];
    const std::string data = run_morvek({"-n"}, c.original).out;
    ASSERT_EQ(data, c.stream.substr(3));
    EXPECT_EQ(run_morvek({"-d", "-n", "--recover"}, data).out, c.original);
    std::string damaged = data;
    damaged.erase(damaged.size() / 3, 13);
    Sample headerless = {c.name, c.original, data};
    check_recovery(headerless, run_morvek({"-d", "-n", "--recover"}, damaged), 1);
}

TEST(Recover, SeveralDamagesEachResumed) {
    const Sample& c = samples()[0];
    std::string damaged = c.stream;
    damaged.erase(damaged.size() * 3 / 5, 7);
    damaged.insert(damaged.size() / 4, "\x01\x10\x00\x00\x00", 5);
    check_recovery(c, run_morvek({"-d", "--recover"}, damaged), 2);
}

TEST(Recover, NoResetsNoResume) {
    // Without resets there is no segment to resume at: the rest is given up, and said so.
    const std::string text = text_like(300 * 1024, 4);
    std::string damaged = stream_of(text, {"-C"});
    damaged.insert(200, std::string(9, '\xff'));
    ProgramResult r = run_morvek({"-d", "--recover"}, damaged);
    unsigned long long from = 0, to = 0, out_from = 0, out_to = 0;
    int used = 0;
    const int got = std::sscanf(r.err.c_str(),
                                "stdin: damaged data at bytes %llu-%llu, not resumed; output bytes "
                                "%llu-%llu may be wrong or missing\n%n",
                                &from, &to, &out_from, &out_to, &used);
    ASSERT_EQ(got, 4) << r.err;
    EXPECT_EQ(static_cast<size_t>(used), r.err.size());
    EXPECT_EQ(from, 3u);
    EXPECT_EQ(to, damaged.size() - 1);
    EXPECT_EQ(out_to + 1, r.out.size());
    EXPECT_EQ(r.status, 1);

    // Past the dictionary's fill every code is valid: damage there is not seen where it is. Three
    // bytes are two whole 12-bit codes, so after a cut of three the codes are read right again;
    // after four, not.
    const std::string stream = stream_of(text, {"-C"});
    const size_t at = stream.size() * 2 / 3;
    for (size_t cut : {size_t{3}, size_t{4}}) {
        SCOPED_TRACE(cut);
        ProgramResult unseen =
            run_morvek({"-d", "--recover"}, stream.substr(0, at) + stream.substr(at + cut));
        // Moved off the grid, the codes may end where no writer ends them: seen only there.
        if (cut == 3 || unseen.status == 0) {
            EXPECT_EQ(unseen.err, "");
            EXPECT_EQ(unseen.status, 0);
        } else {
            EXPECT_EQ(unseen.err.find("stdin: compressed data cut short after byte "), 0u)
                << unseen.err;
        }
        size_t same_end = 0;
        while (same_end < std::min(unseen.out.size(), text.size()) &&
               unseen.out[unseen.out.size() - 1 - same_end] == text[text.size() - 1 - same_end])
            ++same_end;
        if (cut == 3)
            EXPECT_GT(same_end, text.size() / 4) << "the rest should come out right";
        else
            EXPECT_LT(same_end, size_t{1000}) << "the rest should come out wrong";
    }
}

// Header and three 9-bit codes (65, 66, 67) in four bytes; three of them are a stream cut short.
const std::string whole("\x1f\x9d\x8c\x41\x84\x0c\x01", 7);
const std::string cut = whole.substr(0, 6);

TEST(Recover, CutShortEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input, out, err;
        int status;
    };
    const std::vector<Case> cases = {
        {"whole", {"-d"}, whole, "ABC", "", 0},
        {"cut, -d", {"-d"}, cut, "AB", "stdin: compressed data cut short\n", 1},
        {"cut, -t", {"-t"}, cut, "", "stdin: compressed data cut short\n", 1},
        {"cut, --recover",
         {"-d", "--recover"},
         cut,
         "AB",
         "stdin: compressed data cut short after byte 5; output is missing from byte 2\n",
         1},
        {"cut, -t --recover",
         {"-t", "--recover"},
         cut,
         "",
         "stdin: compressed data cut short after byte 5; output is missing from byte 2\n",
         1},
        {"--recover alone", {"--recover"}, whole, "", "--recover needs -d or -t\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = run_morvek(c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        // The refused option is followed by the help text.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        if (c.args != std::vector<std::string>{"--recover"}) { EXPECT_EQ(r.err, c.err); }
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Recover, InPlaceTheCompressedFileStays) {
    const Sample& c = samples()[0];
    std::string damaged = c.stream;
    damaged.erase(damaged.size() / 2, 11);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stream;
        bool output_made;
        int status;
    };
    const std::vector<Case> cases = {
        {"sound, --recover", {"-d", "--recover", "f.Z"}, c.stream, true, 0},
        {"damaged, --recover", {"-d", "--recover", "f.Z"}, damaged, true, 1},
        {"damaged, -d", {"-d", "f.Z"}, damaged, false, 1},
        {"cut short, -d", {"-d", "f.Z"}, cut, false, 1},
        {"cut short, --recover", {"-d", "--recover", "f.Z"}, cut, true, 1},
        {"damaged, -t --recover", {"-t", "--recover", "f.Z"}, damaged, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir dir;
        write_file(dir.file("f.Z"), k.stream);
        ProgramResult r = run_in(dir, k.args);
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_EQ(read_file(dir.file("f.Z")), k.stream);
        EXPECT_EQ(file_exists(dir.file("f")), k.output_made);
        ProgramResult filtered = run_morvek({"-d", "--recover"}, k.stream);
        if (k.output_made) {
            EXPECT_EQ(read_file(dir.file("f")), filtered.out);
            // The recovered file takes the compressed file's times, as any expansion does.
            struct stat in = {}, out = {};
            ASSERT_EQ(stat(dir.file("f.Z").c_str(), &in), 0);
            ASSERT_EQ(stat(dir.file("f").c_str(), &out), 0);
            EXPECT_EQ(out.st_mtim.tv_sec, in.st_mtim.tv_sec);
            EXPECT_EQ(out.st_mode & 07777, in.st_mode & 07777);
        }
    }
    // Damage at a stream's very first code, after another stream in the same run: the stretch
    // begins with the code data and nothing of the output.
    {
        ScratchDir dir;
        write_file(dir.file("a.Z"), c.stream);
        const std::string bad("\x1f\x9d\x8c\x2c\x83\x00", 6);  // codes 300 and 65 at 9 bits
        write_file(dir.file("b.Z"), bad);
        ProgramResult r = run_in(dir, {"-t", "--recover", "a.Z", "b.Z"});
        EXPECT_EQ(r.err,
                  "b.Z: damaged data at bytes 3-5, not resumed; output is missing at byte 0\n");
        EXPECT_EQ(r.status, 1);
    }
    // The reports name the file, and with -v its line comes after them.
    ScratchDir dir;
    write_file(dir.file("f.Z"), cut);
    ProgramResult r = run_in(dir, {"-d", "-v", "--recover", "f.Z"});
    EXPECT_EQ(r.err,
              "f.Z: compressed data cut short after byte 5; output is missing from byte 2\nf.Z:  "
              "-- created f\n");
}

}  // namespace

TEST(Recover, NeverLessThanPlainReading) {
    // A flipped bit that makes one code no writer writes, while the codes stay in step: plain
    // reading expands the rest with a few wrong bytes, and so must recovery, saying where.
    const std::string text = text_like(300000, 7);
    const std::string stream = stream_of(text);
    struct Flip {
        size_t byte;
        int bit;
    };
    for (const Flip& f : {Flip{3957, 3}, Flip{91053, 2}}) {  // a middle segment; the last one
        SCOPED_TRACE(f.byte);
        std::string damaged = stream;
        damaged[f.byte] = static_cast<char>(damaged[f.byte] ^ (1 << f.bit));
        ProgramResult plain = run_morvek({"-d"}, damaged);
        ASSERT_EQ(plain.status, 0);
        ASSERT_NE(plain.out, text);
        ProgramResult r = run_morvek({"-d", "--recover"}, damaged);
        EXPECT_TRUE(r.out == plain.out);
        EXPECT_EQ(r.status, 1);
        unsigned long long from = 0, to = 0, out_from = 0, out_to = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(r.err.c_str(),
                              "stdin: damaged data at bytes %llu-%llu, read through; output bytes "
                              "%llu-%llu may be wrong\n%n",
                              &from, &to, &out_from, &out_to, &used),
                  4)
            << r.err;
        EXPECT_EQ(static_cast<size_t>(used), r.err.size()) << r.err;
        EXPECT_LE(from, f.byte);
        EXPECT_GE(to, f.byte);
        // The output before the stretch is exact, and its first wrong byte lies within it.
        size_t first_wrong = 0;
        while (plain.out[first_wrong] == text[first_wrong]) ++first_wrong;
        EXPECT_LE(out_from, first_wrong);
        EXPECT_GE(out_to, first_wrong);
    }
}

TEST(Recover, ReadSizesChangeNothing) {
    // A flipped byte in each of many segments, most of them read through, more than one large
    // read once held apart: however the reads split the stream (a pipe's small pieces, larger
    // ones, a file's), the bytes, messages and status are the same.
    const std::string stream = stream_of(binary_like(400000, 5), {"-b9"});
    std::string damaged = stream;
    for (size_t at = 1000; at < 130000; at += 11000)
        damaged[at] = static_cast<char>(damaged[at] ^ 0xff);
    ScratchDir dir;
    write_file(dir.file("f.Z"), damaged);
    std::vector<ProgramRun> runs;
    for (size_t piece : {512, 4096, 65536}) {
        runs.push_back(program_in(dir, {"-d", "--recover", "-b9"}, damaged));
        runs.back().input_piece = piece;
    }
    runs.push_back(program_in(dir, {"-d", "--recover", "-b9"}));
    runs.back().stdin_fd = open(dir.file("f.Z").c_str(), O_RDONLY);
    ASSERT_GE(runs.back().stdin_fd, 0);
    const ProgramResult want = run_program(runs[0]);
    EXPECT_EQ(want.status, 1);
    size_t read_through = 0;
    for (size_t at = want.err.find("read through"); at != std::string::npos;
         at = want.err.find("read through", at + 1))
        ++read_through;
    ASSERT_GE(read_through, 6u) << want.err;
    for (size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE(k < 3 ? "pieces of " + std::to_string(runs[k].input_piece) : "a file");
        const ProgramResult got = run_program(runs[k]);
        EXPECT_TRUE(got.out == want.out);
        EXPECT_EQ(got.err, want.err);
        EXPECT_EQ(got.status, want.status);
    }
}
