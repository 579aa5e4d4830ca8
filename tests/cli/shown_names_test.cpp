// Names as messages show them: control bytes escaped as \ooo in every message and listing line,
// printable names as they are; and every message on a line of its own, whatever fails after a
// verbose report has begun its line.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef FAILING_CALLS_LIBRARY
#error "FAILING_CALLS_LIBRARY must name the preloaded library"
#endif

namespace {

const std::string data = text_like(20000, 41);

// "Compression: X%" as -v gives it for data.
std::string statistics() {
    std::string err = run_morvek({"-v"}, data).err;
    return err.substr(0, err.size() - 1);
}

// No byte that a terminal acts on, but the line feeds that end the lines.
bool shows_no_control_bytes(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    return true;
}

}  // namespace

TEST(ShownNames, ControlBytesAreEscapedInEveryMessageAndListing) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const std::string stream = run_morvek({}, data).out;
    std::string listing_of_plain;
    {
        ScratchDir dir;
        write_file(dir.file("plain.Z"), stream);
        listing_of_plain = run_in(dir, {"-l", "plain.Z"}).out;
        ASSERT_EQ(listing_of_plain.substr(listing_of_plain.size() - 7), " plain\n");
    }
    const std::vector<Case> cases = {
        {"a verbose report",
         {"-v", "e\033[2Jx"},
         "",
         "e\\033[2Jx: " + statistics() + " -- replaced with e\\033[2Jx.Z\n",
         0},
        {"a perror-style message",
         {"-d", "gone\n"},
         "",
         "gone\\012.Z: No such file or directory\n",
         1},
        {"a walk's message", {"-r", "t"}, "", "t/k\\011k: is a symbolic link -- no change\n", 2},
        // As the listing of a printable name, the name escaped.
        {"a listing line",
         {"-l", "l\177.Z"},
         listing_of_plain.substr(0, listing_of_plain.size() - 6) + "l\\177\n",
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        write_file(dir.file("e\033[2Jx"), data);
        write_file(dir.file("l\177.Z"), stream);
        ASSERT_EQ(mkdir(dir.file("t").c_str(), 0755), 0);
        ASSERT_EQ(symlink("nowhere", dir.file("t/k\tk").c_str()), 0);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(shows_no_control_bytes(r.err)) << r.err;
        EXPECT_TRUE(shows_no_control_bytes(r.out)) << r.out;
    }
}

TEST(ShownNames, EachMessageOnALineOfItsOwn) {
    // The output cannot be synced (which ends the run), or its times cannot be set.
    const std::string preload = std::string("LD_PRELOAD=") + FAILING_CALLS_LIBRARY;
    const std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0";
    struct Case {
        const char* label;
        std::string failing;
        std::string err;
        int status;
    };
    const std::vector<Case> cases = {
        {"the output not synced", "fsync:5:1", "f: " + statistics() + "\nf.Z: Input/output error\n",
         1},
        {"the times not set", "futimens:1:1",
         "f: " + statistics() + "\nf.Z: Operation not permitted\n -- replaced with f.Z\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        write_file(dir.file("f"), data);
        ProgramResult r =
            run_in(dir, {"-v", "f"}, "", {preload, sanitizer, "MORVEK_TEST_FAIL=" + c.failing});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}
