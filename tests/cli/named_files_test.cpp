// Named files compressed and expanded in place, in scratch folders: the names made and read (with
// --long-names too), the messages, exit statuses and file effects, conversion mode, -c, and the
// refusals that keep a file from being written through or lost, an output of the same run's
// included.
#include "tests/support/run_program.h"
#include "tests/support/sample_data.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/watch_finishing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Built once by a lambda called on the spot, so the string can stay const. Forty lines of 46 bytes
// make 1840 bytes, and the digit cycles through 0 to 6, so the text repeats and shrinks well.
// Tests that expect a replacement without -f rely on that.
const std::string sample = [] {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "the quick brown fox jumps over the lazy dog " + std::to_string(i % 7) + "\n";
    return text;
}();

// The stream the program makes of data in filter mode.
std::string stream_of(const std::string& data, const std::vector<std::string>& options = {}) {
    // This returns standard output alone. Exit status and messages are dropped, so a failed run
    // shows up as a mismatch in the test that compares the stream.
    return run_morvek(options, data).out;
}

// The same stream with a saved character in its header.
std::string with_saved(const std::string& stream, char saved) {
    // The flag 0x20 goes into the third header byte and the character is inserted right after it,
    // so 0x8c becomes 0xac and the codes move back by one byte. The stream must have at least its
    // three header bytes, and must not have been made with -n.
    return stream.substr(0, 2) + std::string(1, static_cast<char>(stream[2] | 0x20)) + saved +
           stream.substr(3);
}

// Expansion in filter mode, used to look inside a compressed file without touching it or its name.
std::string expanded(const std::string& stream) {
    return run_morvek({"-d"}, stream).out;
}

// lstat describes a symbolic link itself, not its target, which lets a test tell a real file from
// a link. A function that returns a value cannot use ASSERT_EQ, so after a failed call the test
// goes on with a zeroed struct.
struct stat status_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Codes 65, 400, 258 at 9 bits: "A", then "AA", then a chain through an entry no stream defines.
const std::string damaged_stream("\x1f\x9d\x8c\x41\x20\x0b\x04", 7);

// The tests put the name in front of this text. The message is expected whenever a third extension
// character gives way to Z, even when -N keeps that character out of the header.
const char cut_warning[] = ": part of filename extension will be replaced by Z\n";

}  // namespace

// Each case compresses one file in a fresh folder, then checks the message, the new name, the
// exact stream and the removal of the input.
TEST(NamedFiles, CompressionNames) {
    struct Case {
        const char* operand;
        std::vector<std::string> options;
        const char* output;
        // The character expected in the header, or 0 when the header must carry none.
        char ext_char;
        bool warned;
    };
    // An extension shorter than three characters gains a Z, while a longer one has its third
    // character replaced and saved. LETTER.TEXT becomes LETTER.TEZ with X saved; the last T is
    // recorded nowhere. In A.B.DOC the last dot decides where the extension starts.
    const Case cases[] = {
        {"README", {}, "README.Z", 0, false},
        {"FOO.", {}, "FOO.Z", 0, false},
        {"MAIN.C", {}, "MAIN.CZ", 0, false},
        {"DATA.TX", {}, "DATA.TXZ", 0, false},
        {"NOTES.TXT", {}, "NOTES.TXZ", 'T', true},
        {"NOTES.TXT", {"-N"}, "NOTES.TXZ", 0, true},
        {"LETTER.TEXT", {}, "LETTER.TEZ", 'X', true},
        {"A.B.DOC", {}, "A.B.DOZ", 'C', true},
        // A dot in the folder part is no extension.
        {"..\\README", {}, "..\\README.Z", 0, false},
        {"sub.d/README", {}, "sub.d/README.Z", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        ScratchDir dir;
        // Needed for the sub.d/README case, since the file could not be created without its
        // folder. The backslash in ..\README is an ordinary character to the file system here, so
        // that file stays inside the scratch folder.
        mkdir(dir.file("sub.d").c_str(), 0700);
        write_file(dir.file(c.operand), sample);
        std::vector<std::string> args = c.options;
        args.push_back(c.operand);
        ProgramResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 0);
        // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so substr then gives
        // the whole operand.
        std::string base =
            std::string(c.operand).substr(std::string(c.operand).find_last_of('/') + 1);
        EXPECT_EQ(r.err, c.warned ? base + cut_warning : "");
        EXPECT_FALSE(file_exists(dir.file(c.operand)));
        std::string stream = read_file(dir.file(c.output));
        // Filter mode has no file name to take a character from, so its stream is the expected one
        // as it stands, or with the saved character added.
        std::string expected =
            c.ext_char ? with_saved(stream_of(sample), c.ext_char) : stream_of(sample);
        EXPECT_EQ(stream, expected);
    }
}

// Even with -v there is no message and no warning about the cut name, yet the T still reaches the
// header, so the name must have been worked out.
TEST(NamedFiles, WithStdoutTheNameIsWorkedOutSilentlyAndNothingIsTouched) {
    ScratchDir dir;
    write_file(dir.file("NOTES.TXT"), sample);
    ProgramResult r = run_in(dir, {"-c", "-v", "NOTES.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, with_saved(stream_of(sample), 'T'));
    EXPECT_EQ(read_file(dir.file("NOTES.TXT")), sample);
    EXPECT_FALSE(file_exists(dir.file("NOTES.TXZ")));
}

TEST(NamedFiles, ExpansionNames) {
    // The kind of stream stored before the run: a header without a saved character, one with T or
    // X saved, or no header at all, as made with -n.
    enum Header { plain, saved_t, saved_x, none };
    struct Case {
        const char* operand;
        std::vector<std::string> options;
        // The file that really exists. When it differs from the operand, the program has to
        // complete the name itself, as from NOTES.TXT to NOTES.TXZ.
        const char* read;
        Header header;
        const char* output;
    };
    // The same name can expand differently depending on the header: NOTES.TXZ gives NOTES.TXT with
    // a saved T, and DATA.TXZ gives DATA.TX without one. With -n the expected names are two
    // characters shorter, so MAIN.CZ gives MAIN. with its dot. JAZZ ends in Z but is not there
    // itself, so JAZZ.Z is read.
    const Case cases[] = {
        {"README", {}, "README.Z", plain, "README"},
        {"README.Z", {}, "README.Z", plain, "README"},
        {"readme.z", {}, "readme.z", plain, "readme"},
        {"MAIN.C", {}, "MAIN.CZ", plain, "MAIN.C"},
        {"NOTES.TXT", {}, "NOTES.TXZ", saved_t, "NOTES.TXT"},
        {"NOTES.TXZ", {}, "NOTES.TXZ", saved_t, "NOTES.TXT"},
        {"DATA.TXZ", {}, "DATA.TXZ", plain, "DATA.TX"},
        {"LETTER.TEZ", {}, "LETTER.TEZ", saved_x, "LETTER.TEX"},
        {"JAZZ", {}, "JAZZ.Z", plain, "JAZZ"},
        {"MAIN.CZ", {"-n"}, "MAIN.CZ", none, "MAIN."},
        {"NOTES.TXZ", {"-n"}, "NOTES.TXZ", none, "NOTES.T"},
        {"..\\README", {}, "..\\README.Z", plain, "..\\README"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        ScratchDir dir;
        // A headerless stream has to be made with -n as well, because the run that expands it with
        // -n expects codes from the first byte.
        std::string stream = c.header == none ? stream_of(sample, {"-n"}) : stream_of(sample);
        if (c.header == saved_t) stream = with_saved(stream, 'T');
        if (c.header == saved_x) stream = with_saved(stream, 'X');
        write_file(dir.file(c.read), stream);
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "-d");
        args.push_back(c.operand);
        ProgramResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 0);
        // The message belongs to a character put back from the header. Dropping a Z, as from
        // README.Z to README, is silent.
        bool restoring = c.header == saved_t || c.header == saved_x;
        EXPECT_EQ(r.err, restoring ? "Restoring filename char.\n" : "");
        EXPECT_EQ(read_file(dir.file(c.output)), sample);
        EXPECT_FALSE(file_exists(dir.file(c.read)));
    }
}

// Both runs use the same file. The first must leave NOTES.TXZ in place, or the second would have
// nothing to expand.
TEST(NamedFiles, RestoringMessageAndNamesOnStandardErrorOnlyWithoutStdout) {
    ScratchDir dir;
    write_file(dir.file("NOTES.TXZ"), with_saved(stream_of(sample), 'T'));
    ProgramResult to_stdout = run_in(dir, {"-dcv", "NOTES.TXT"});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_EQ(to_stdout.out, sample);
    EXPECT_TRUE(file_exists(dir.file("NOTES.TXZ")));
    EXPECT_FALSE(file_exists(dir.file("NOTES.TXT")));

    ProgramResult verbose = run_in(dir, {"-dv", "NOTES.TXT"});
    // Expansion reports no percentage, which leaves two spaces between the colon and the dashes.
    EXPECT_EQ(verbose.err, "Restoring filename char.\nNOTES.TXZ:  -- replaced with NOTES.TXT\n");
    EXPECT_EQ(read_file(dir.file("NOTES.TXT")), sample);
}

// The last letter alone decides, with or without a dot before it, and the message repeats it in
// the case it was found. A refusal gives status 2 and does not stop the operands after it.
TEST(NamedFiles, NamesEndingInZAreRefusedForCompression) {
    ScratchDir dir;
    for (const char* name : {"JAZZ", "buzz", "OLD.TXZ"}) write_file(dir.file(name), sample);
    ProgramResult r = run_in(dir, {"-v", "JAZZ", "buzz", "OLD.TXZ"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "JAZZ: already has Z suffix -- no change\n"
              "buzz: already has z suffix -- no change\n"
              "OLD.TXZ: already has Z suffix -- no change\n");
    for (const char* name : {"JAZZ", "buzz", "OLD.TXZ"})
        EXPECT_EQ(read_file(dir.file(name)), sample);
    EXPECT_FALSE(file_exists(dir.file("JAZZ.Z")));
}

// Seven bytes of "a" code into four 9-bit codes, eight bytes with three header bytes: one byte
// more than the input. Eight bytes of "a" take the same codes and come out exactly as long.
TEST(NamedFiles, ResultsLargerThanTheirInputStayOnlyWithForce) {
    // Without -f a result larger than its input is thrown away with status 2, and -v is needed to
    // hear of it. A result of equal size is kept.
    struct Case {
        std::vector<std::string> options;
        const char* name;
        const char* content;
        const char* err;
        int status;
        bool replaced;
    };
    // The seven a's split into codes for 1, 2, 3 and 1 letters: 36 bits fill 5 bytes, and 3 header
    // bytes make 8. One byte more than 7 is 14.2857 percent, printed as -14.28, so the figure is
    // cut and not rounded. In the pairs case four line feeds take three codes, 27 bits or 4 bytes,
    // and with the header 7 bytes, equal to the 7 counted as read.
    const Case cases[] = {
        {{}, "seven", "aaaaaaa", "", 2, false},
        {{"-v"}, "seven", "aaaaaaa", "seven: Compression: -14.28% -- file unchanged\n", 2, false},
        {{"-f"}, "seven", "aaaaaaa", "", 0, true},
        {{"-f", "-v"},
         "seven",
         "aaaaaaa",
         "seven: Compression: -14.28% -- replaced with seven.Z\n",
         0,
         true},
        {{"-v"},
         "eight",
         "aaaaaaaa",
         "eight: Compression: 0.00% -- replaced with eight.Z\n",
         0,
         true},
        // With -a each line feed counts as the two bytes the file held: 4 pairs read as 7 bytes.
        {{"-a", "-v"},
         "pairs",
         "\r\n\r\n\r\n\r\n",
         "pairs: Compression: 0.00% -- replaced with pairs.Z\n",
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        ScratchDir dir;
        write_file(dir.file(c.name), c.content);
        std::vector<std::string> args = c.options;
        args.push_back(c.name);
        ProgramResult r = run_in(dir, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        std::string compressed = dir.file(std::string(c.name) + ".Z");
        EXPECT_EQ(file_exists(compressed), c.replaced);
        EXPECT_EQ(file_exists(dir.file(c.name)), !c.replaced);
        // The content is checked just for kept files, because a replaced input no longer exists to
        // be read.
        if (!c.replaced) { EXPECT_EQ(read_file(dir.file(c.name)), c.content); }
    }
}

// Status 1 outranks status 2 in either order, and a later success does not clear an earlier 2.
// Swapping the operands shows that the last one does not simply decide.
TEST(NamedFiles, ExitStatusCountsEveryOperand) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"seven", "good"}, 2, ""},
        {{"good", "seven"}, 2, ""},
        {{"seven", "missing"}, 1, "missing: No such file or directory\n"},
        {{"missing", "seven"}, 1, "missing: No such file or directory\n"},
        {{"seven", "JAZZ"}, 2, "JAZZ: already has Z suffix -- no change\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // This file grows when compressed, so without -f and -v it is left alone silently and
        // contributes status 2.
        write_file(dir.file("seven"), "aaaaaaa");
        write_file(dir.file("good"), sample);
        write_file(dir.file("JAZZ"), sample);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.err);
    }
}

// Five operands fail in different ways before a good one, which must still be expanded. The final
// status stays 1 despite that success.
TEST(NamedFiles, UnopenableAndNotCompressedOperandsAreSkipped) {
    ScratchDir dir;
    write_file(dir.file("empty.Z"), "");
    write_file(dir.file("plain.Z"), "just text");
    // Just the two magic bytes. The byte that should hold the code width is absent, and the
    // message expected below reports 31, which is five bits all set.
    write_file(dir.file("magic.Z"), "\x1f\x9d");
    std::string wide = stream_of(sample);
    // The low five bits of this byte hold the code width: 0x91 & 0x1f is 17, one more than the
    // limit of 16. The top bit stays set as in the normal 0x8c.
    wide[2] = '\x91';
    write_file(dir.file("wide.Z"), wide);
    write_file(dir.file("good.Z"), stream_of(sample));
    ProgramResult r = run_in(dir, {"-d", "missing", "empty", "plain", "magic.Z", "wide", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "missing.Z: No such file or directory\n"
              "empty.Z: not in compressed format\n"
              "plain.Z: not in compressed format\n"
              "magic.Z: compressed with 31 bits, can only handle 16 bits\n"
              "wide.Z: compressed with 17 bits, can only handle 16 bits\n");
    // A refused file must not leave an empty or partial output under the expanded name.
    for (const char* name : {"empty", "plain", "magic", "wide"})
        EXPECT_FALSE(file_exists(dir.file(name)));
    EXPECT_EQ(read_file(dir.file("plain.Z")), "just text");
    EXPECT_EQ(read_file(dir.file("good")), sample);
}

// At 9000 characters the name is beyond what the system accepts. Compression reports the system's
// own error text, while expansion gives the program's own message, and both must show the name
// uncut and without an added Z.
TEST(NamedFiles, NamesTooLongAreReportedWhole) {
    ScratchDir dir;
    std::string name(9000, 'n');
    ProgramResult compress = run_in(dir, {name});
    EXPECT_EQ(compress.status, 1);
    EXPECT_EQ(compress.err, name + ": File name too long\n");
    ProgramResult expand = run_in(dir, {"-d", name});
    EXPECT_EQ(expand.status, 1);
    EXPECT_EQ(expand.err, name + ": file name too long -- no change\n");
}

// The mode 0444 shows that a read-only input can still be replaced and that its output ends up
// read-only too.
TEST(NamedFiles, OutputTakesTheInputsPermissionBitsAndTimes) {
    for (mode_t mode : {0444, 0640}) {
        ScratchDir dir;
        std::string input = dir.file("DATA");
        write_file(input, sample);
        // Reading the input may move its access time; the modification time must come over.
        struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
        // The first entry is the access time and the second the modification time. This and the
        // write above come before chmod, since a file with mode 0444 may refuse to be written.
        ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
        ASSERT_EQ(chmod(input.c_str(), mode), 0);

        ProgramResult r = run_in(dir, {"DATA"});
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(file_exists(input));
        struct stat st = status_of(dir.file("DATA.Z"));
        // The mask removes the file type and keeps the permission bits together with the set-id
        // and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
        // Comparing nanoseconds as well catches a copy that keeps whole seconds only.
        EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
    }
}

// With -a, CR LF becomes LF on compression and LF becomes CR LF on expansion. A carriage return
// with no line feed after it passes through unchanged both ways.
TEST(NamedFiles, ConversionModeRoundTrips) {
    ScratchDir dir;
    // A Ctrl-Z as the last byte ends the text where the file ends anyway.
    const std::string dos_text = "line one\r\nline two\r\n\r\nlone\rcarriage\r\nlast\r\n\x1a";
    const std::string unix_text = "line one\nline two\n\nlone\rcarriage\nlast\n";
    // This differs from the starting text by the final Ctrl-Z, which is dropped on compression and
    // cannot come back.
    const std::string dos_back = "line one\r\nline two\r\n\r\nlone\rcarriage\r\nlast\r\n";
    write_file(dir.file("T.TXT"), dos_text);

    ASSERT_EQ(run_in(dir, {"-a", "T.TXT"}).status, 0);
    // The compressed form holds LF line ends, and no Ctrl-Z.
    EXPECT_EQ(expanded(read_file(dir.file("T.TXZ"))), unix_text);

    // The first run removed T.TXT, so the file read next can only come from this expansion.
    ASSERT_EQ(run_in(dir, {"-d", "-a", "T.TXZ"}).status, 0);
    EXPECT_EQ(read_file(dir.file("T.TXT")), dos_back);

    // Without -a the file goes both ways byte for byte; -a on expansion changes only the output.
    write_file(dir.file("B.TXT"), dos_text);
    ASSERT_EQ(run_in(dir, {"B.TXT"}).status, 0);
    EXPECT_EQ(expanded(read_file(dir.file("B.TXZ"))), dos_text);
    ASSERT_EQ(run_in(dir, {"-d", "B.TXZ"}).status, 0);
    EXPECT_EQ(read_file(dir.file("B.TXT")), dos_text);
    // This stream was made without -a and holds LF line ends, so the CR LF pairs expected in U are
    // added by the expansion.
    write_file(dir.file("U.Z"), stream_of(unix_text));
    ASSERT_EQ(run_in(dir, {"-da", "U"}).status, 0);
    EXPECT_EQ(read_file(dir.file("U")), dos_back);
}

// The format has no end marker: several operands with -c make one stream of their
// concatenation, without a saved character, the same stream filter mode makes of those bytes.
TEST(NamedFiles, StdoutCarriesOneStreamOfAllOperandsAndTouchesNoFile) {
    ScratchDir dir;
    std::string other;
    for (int i = 0; i < 30; ++i) other += "a different file with its own lines\n";
    write_file(dir.file("A"), sample);
    write_file(dir.file("B.TXT"), other);
    write_file(dir.file("A.Z"), "an old compressed file");  // never asked about with -c

    // The two operands are compared with one filter run over the joined bytes. Messages must match
    // too, so -v reports one figure for the whole stream and names no file.
    ProgramResult r = run_in(dir, {"-c", "-v", "A", "B.TXT"});
    ProgramResult joined = run_morvek({"-v"}, sample + other);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, joined.err);
    // The third byte is 0x8c, without the 0x20 flag, although B.TXT on its own would have its T
    // saved.
    EXPECT_EQ(r.out.substr(0, 3), std::string("\x1f\x9d\x8c", 3));
    // EXPECT_TRUE on a comparison keeps the binary streams out of the failure message.
    EXPECT_TRUE(r.out == joined.out);
    EXPECT_TRUE(expanded(r.out) == sample + other);
    EXPECT_EQ(read_file(dir.file("A")), sample);
    EXPECT_EQ(read_file(dir.file("B.TXT")), other);
    EXPECT_EQ(read_file(dir.file("A.Z")), "an old compressed file");
    EXPECT_FALSE(file_exists(dir.file("B.TXZ")));

    // One operand keeps its own stream, saved character included, and says nothing.
    ProgramResult single = run_in(dir, {"-c", "-v", "B.TXT"});
    EXPECT_EQ(single.err, "");
    EXPECT_EQ(single.out.substr(0, 4), std::string("\x1f\x9d\xac"
                                                   "T",
                                                   4));

    // The old content of A.Z was not a compressed stream, so it is overwritten with a real one
    // before expanding.
    write_file(dir.file("A.Z"), stream_of(sample));
    write_file(dir.file("B.Z"), stream_of(other));
    // The uncompressed file A still exists here, so operand A has to be completed to A.Z for this
    // to work. Expanded outputs can simply follow each other, and each input is a stream of its
    // own.
    ProgramResult back = run_in(dir, {"-dcv", "A", "B"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.out, sample + other);
    EXPECT_TRUE(file_exists(dir.file("A.Z")));
    EXPECT_TRUE(file_exists(dir.file("B.Z")));
}

// DATA.Z starts as a link to another file. Opening it for writing would overwrite the target, so
// -f has to replace the link itself.
TEST(NamedFiles, ExistingOutputWithForceIsReplacedNotWrittenThrough) {
    ScratchDir dir;
    write_file(dir.file("DATA"), sample);
    write_file(dir.file("victim"), "someone else's file");
    ASSERT_EQ(symlink("victim", dir.file("DATA.Z").c_str()), 0);

    ProgramResult r = run_in(dir, {"-f", "DATA"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("victim")), "someone else's file");
    // status_of does not follow links, so this fails if DATA.Z is still one.
    EXPECT_TRUE(S_ISREG(status_of(dir.file("DATA.Z")).st_mode));
    EXPECT_EQ(read_file(dir.file("DATA.Z")), stream_of(sample));
}

// The link's target does not exist, so a check that follows links would find the name free, and
// creating the file through it would make elsewhere. The name must count as taken, with the input
// kept.
TEST(NamedFiles, DanglingLinkAtTheOutputNameIsNotFollowed) {
    ScratchDir dir;
    write_file(dir.file("DATA"), sample);
    ASSERT_EQ(symlink("elsewhere", dir.file("DATA.Z").c_str()), 0);
    ProgramResult r = run_in(dir, {"DATA"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "DATA.Z: File exists\n");
    EXPECT_FALSE(file_exists(dir.file("elsewhere")));
    EXPECT_EQ(read_file(dir.file("DATA")), sample);
}

// Three ways for the output name to lead back to the input. Replacing the output or removing the
// input afterwards could lose the one copy of the data, so each is refused with status 2, for the
// hard link even under -f.
TEST(NamedFiles, OutputLeadingToItsOwnInputIsRefused) {
    enum Link { same_name, hard_link, symbolic_link };
    struct Case {
        Link link;
        std::vector<std::string> args;
        const char* input;
        const char* err;
    };
    const Case cases[] = {
        // A saved Z restores the completed input name itself.
        {same_name,
         {"-d", "FOO.ABZ"},
         "FOO.ABZ",
         "Restoring filename char.\nFOO.ABZ: output FOO.ABZ is the input file itself -- no "
         "change\n"},
        {hard_link,
         {"-f", "DATA"},
         "DATA",
         "DATA: output DATA.Z is the input file itself -- no change\n"},
        {symbolic_link,
         {"DATA"},
         "DATA",
         "DATA: output DATA.Z is the input file itself -- no change\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        ScratchDir dir;
        // With Z as the saved character, the last letter of FOO.ABZ is replaced by itself, so the
        // output name equals the input name.
        std::string content = c.link == same_name ? with_saved(stream_of(sample), 'Z') : sample;
        write_file(dir.file(c.input), content);
        if (c.link == hard_link) {
            ASSERT_EQ(link(dir.file("DATA").c_str(), dir.file("DATA.Z").c_str()), 0);
        }
        if (c.link == symbolic_link) { ASSERT_EQ(symlink("DATA", dir.file("DATA.Z").c_str()), 0); }
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(dir.file(c.input)), content);
        // Reading DATA.Z reaches the same data through either kind of link, which shows that the
        // link still works after the refusal.
        if (c.link != same_name) { EXPECT_EQ(read_file(dir.file("DATA.Z")), content); }
    }
}

TEST(NamedFiles, NoOutputOfTheRunIsReplacedOrReadAgain) {
    // Two inputs with one output name, as operands and in walks, both directions: the second one
    // stays, whatever -f says, and so does the first one's result. An operand that is an output
    // of the run is not read either.
    const std::string html = text_like(3000, 11), htm = text_like(4000, 12);
    // The start of each expected snapshot entry for a file; the file's data follows it.
    const std::string file = "file 420 ";
    // Both x.html and x.htm turn into x.htZ, with m as the third extension character, so whichever
    // comes second collides with the first result.
    const std::string html_stream = with_saved(stream_of(html), 'm');
    const std::string c_stream = stream_of(html), cz_stream = stream_of(htm);
    const std::map<std::string, std::string> two_texts = {{"x.html", html}, {"x.htm", htm}};
    // Both names expand to x.c: one loses .Z and the other just Z. Neither header has a saved
    // character.
    const std::map<std::string, std::string> two_streams = {{"x.c.Z", c_stream},
                                                            {"x.cZ", cz_stream}};
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> files;  // made in t/ for a walk, else in the folder
        bool walked;
        std::string err;
        std::map<std::string, std::string> after;  // the tree afterwards
    };
    // Both warnings come out before the refusal, since the output name has to be known before the
    // collision can be seen.
    const std::string html_err = std::string("x.html") + cut_warning + "x.htm" + cut_warning +
                                 "x.htm: output x.htZ was written by this run -- no change\n";
    // The third extension character of both names is s, so both lead to dot.baZ. The walk is
    // expected to reach dot.bash_logout first, which agrees with byte order, as an underscore
    // sorts before r.
    const std::string walk_err = std::string("t/dot.bash_logout") + cut_warning + "t/dot.bashrc" +
                                 cut_warning +
                                 "t/dot.bashrc: output t/dot.baZ was written by this run -- no "
                                 "change\n";
    // The cases come largely in pairs without and with -f, and the expected result is the same for
    // both. -f may replace files from before the run, but not what the run itself has just
    // written.
    const std::vector<Case> cases = {
        {{"x.html", "x.htm"},
         two_texts,
         false,
         html_err,
         {{"x.htZ", file + html_stream}, {"x.htm", file + htm}}},
        {{"-f", "x.html", "x.htm"},
         two_texts,
         false,
         html_err,
         {{"x.htZ", file + html_stream}, {"x.htm", file + htm}}},
        {{"-d", "x.c.Z", "x.cZ"},
         two_streams,
         false,
         "x.cZ: output x.c was written by this run -- no change\n",
         {{"x.c", file + html}, {"x.cZ", file + cz_stream}}},
        {{"-df", "x.c.Z", "x.cZ"},
         two_streams,
         false,
         "x.cZ: output x.c was written by this run -- no change\n",
         {{"x.c", file + html}, {"x.cZ", file + cz_stream}}},
        // x.Z.Z expands to x.Z, which is then no input of this run.
        {{"-df", "x.Z.Z", "x.Z"},
         {{"x.Z.Z", stream_of(c_stream)}},
         false,
         "x.Z: is the output -- no change\n",
         {{"x.Z", file + c_stream}}},
        {{"--long-names", "x.htm", "x.htm.Z"},
         {{"x.htm", htm}},
         false,
         "x.htm.Z: is the output -- no change\n",
         {{"x.htm.Z", file + stream_of(htm)}}},
        {{"-r", "t"},
         {{"dot.bashrc", html}, {"dot.bash_logout", htm}},
         true,
         walk_err,
         {{"dot.baZ", file + with_saved(stream_of(htm), 's')}, {"dot.bashrc", file + html}}},
        {{"-rf", "t"},
         {{"dot.bashrc", html}, {"dot.bash_logout", htm}},
         true,
         walk_err,
         {{"dot.baZ", file + with_saved(stream_of(htm), 's')}, {"dot.bashrc", file + html}}},
        {{"-dr", "t"},
         two_streams,
         true,
         "t/x.cZ: output t/x.c was written by this run -- no change\n",
         {{"x.c", file + html}, {"x.cZ", file + cz_stream}}},
        {{"-drf", "t"},
         two_streams,
         true,
         "t/x.cZ: output t/x.c was written by this run -- no change\n",
         {{"x.c", file + html}, {"x.cZ", file + cz_stream}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ScratchDir dir;
        // For a walk the files go into t, and the snapshot is taken of t as well, so the names in
        // after are relative to it.
        const std::string folder = c.walked ? dir.file("t") : dir.path;
        if (c.walked) { ASSERT_EQ(mkdir(folder.c_str(), 0755), 0); }
        for (const auto& [name, data] : c.files) write_file(folder + "/" + name, data);
        ProgramResult r = run_in(dir, c.args);
        EXPECT_EQ(r.err, c.err);
        // Every collision here gives status 1, unlike the status 2 for an output that is its own
        // input.
        EXPECT_EQ(r.status, 1);
        // The whole tree is compared, so a leftover temporary file would fail the test as surely
        // as a lost input.
        EXPECT_TRUE(tree_snapshot(folder) == c.after);
    }
}

// With --long-names compression appends .Z to the full name. No character is cut, so the header
// needs no saved one and there is no warning.
TEST(NamedFiles, LongNames) {
    const std::string text = text_like(2000, 7);
    const std::string plain = stream_of(text);
    struct Case {
        std::vector<std::string> args;
        std::string file, data;  // the one file before the run
        std::string err;
        std::string after, after_data;  // the one file after it
    };
    // The 19 characters taken from the filter run are "Compression: ", 13 long, and a figure such
    // as 57.12%, 6 long. This holds while the text saves between 10 and 99 percent. In the a.Z
    // case the saved X is ignored without a message.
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
        {{"-d", "--long-names", "a.Z"}, "a.Z", with_saved(plain, 'X'), "", "a", text},
        // Other compressed names expand as without the option, saved character included.
        {{"-d", "--long-names", "NOTES.TXZ"},
         "NOTES.TXZ",
         with_saved(plain, 'T'),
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
        // A map with a single entry proves both that the output is right and that the input is
        // gone.
        EXPECT_TRUE(tree_snapshot(dir.path) ==
                    (std::map<std::string, std::string>{{c.after, "file 420 " + c.after_data}}));
    }
}

// A header can hold any byte, and these would end the name early or act as a path or drive
// separator. The file is refused and kept, and the next operand is still expanded.
TEST(NamedFiles, SavedCharactersThatWouldChangeThePathAreSkipped) {
    for (char saved : {'\0', '/', '\\', ':'}) {
        ScratchDir dir;
        std::string stream = with_saved(stream_of(sample), saved);
        write_file(dir.file("X.ABZ"), stream);
        write_file(dir.file("good.Z"), stream_of(sample));
        ProgramResult r = run_in(dir, {"-d", "X.ABZ", "good"});
        EXPECT_EQ(r.status, 1);
        // The character is printed as a number because one of the values is a null character,
        // which would not be visible.
        EXPECT_EQ(r.err, "X.ABZ: saved filename character not usable -- no change\n") << int(saved);
        EXPECT_EQ(read_file(dir.file("X.ABZ")), stream);
        EXPECT_EQ(read_file(dir.file("good")), sample);
        // This is the name a null character would leave, since it ends a C string after X.AB. The
        // two checks below look for names with the colon and the backslash. A name ending in a
        // slash cannot be a file, so it needs no check.
        EXPECT_FALSE(file_exists(dir.file("X.AB")));
        EXPECT_FALSE(file_exists(dir.file("X.AB:")));
        EXPECT_FALSE(file_exists(dir.file("X.AB\\")));
    }
}

// Damage in one file does not stop the operands after it, but the status stays 1. A partial output
// file is removed, whereas bytes already sent to standard output cannot be taken back.
TEST(NamedFiles, DamagedStreamIsReportedAndEndsTheRunWithStatusOne) {
    struct Case {
        std::vector<std::string> options;
        const char* err;
        const char* out;
    };
    // With -c the first two codes give A and AA, hence AAA, before the third proves to be damaged.
    // Without -c that same partial text must not appear anywhere.
    const Case cases[] = {
        {{}, "bad.Z: damaged compressed data, expansion stopped\n", ""},
        {{"-v"},
         "bad.Z: damaged compressed data, expansion stopped\ngood.Z:  -- replaced with good\n",
         ""},
        {{"-c"}, "bad.Z: damaged compressed data, expansion stopped\n", "AAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        ScratchDir dir;
        write_file(dir.file("bad.Z"), damaged_stream);
        write_file(dir.file("good.Z"), stream_of(sample));
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "-d");
        args.push_back("bad");
        args.push_back("good");
        ProgramResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out,
                  c.out + (c.options.empty() || c.options[0] != "-c" ? std::string() : sample));
        EXPECT_EQ(read_file(dir.file("bad.Z")), damaged_stream);
        EXPECT_FALSE(file_exists(dir.file("bad")));
        bool to_stdout = !c.options.empty() && c.options[0] == "-c";
        // With -c the expanded text went to standard output, so the file good must not exist;
        // otherwise it must.
        EXPECT_EQ(file_exists(dir.file("good")), !to_stdout);
    }
}

TEST(NamedFiles, DamageInsideAGroupDoesNotLeakIntoTheNextFile) {
    // Codes 65, 400, 258, then five 66s filling the group: the damage is found with five codes of
    // the group still unread, which must not become the start of the next file's codes.
    const std::string damaged_mid_group("\x1f\x9d\x8c\x41\x20\x0b\x14\x22\x44\x88\x10\x21", 12);
    // Eight codes of 9 bits fill 9 bytes, which with 3 header bytes gives the 12 bytes of each
    // damaged stream. Leftover codes would do harm just when one process goes on to another file,
    // so both are expanded in a single run.
    ScratchDir dir;
    write_file(dir.file("bad.Z"), damaged_mid_group);
    write_file(dir.file("good.Z"), stream_of(sample));
    ProgramResult r = run_in(dir, {"-dc", "bad", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bad.Z: damaged compressed data, expansion stopped\n");
    EXPECT_EQ(r.out, "AAA" + sample);

    // The same when the very first code is the damage (a code above 255).
    write_file(dir.file("first.Z"),
               std::string("\x1f\x9d\x8c\x90\x85\x08\x11\x22\x44\x88\x10\x21", 12));
    // The first code is 400, which has no earlier code to build on. Nothing is written for this
    // file, and the output is the good file alone.
    r = run_in(dir, {"-dc", "first", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "first.Z: damaged compressed data, expansion stopped\n");
    EXPECT_EQ(r.out, sample);
}

TEST(NamedFiles, OutputIsPrivateWhileBeingWritten) {
    ScratchDir dir;
    // The started program inherits this mask. An ordinary new file would then be readable by
    // others, so the 0600 expected below has to be asked for by the program itself.
    umask(022);
    write_file(dir.file("DATA"), sample);
    ASSERT_EQ(chmod(dir.file("DATA").c_str(), 0644), 0);
    ProgramRun run;
    run.args = {"DATA"};
    run.cwd = dir.path;
    // Held when its bits are about to be set: the output holds all its data by then.
    mode_t while_written = 0;
    // The callback runs while the program is held at chmod, when the data is still under a
    // temporary name and not yet under DATA.Z.
    StalledRun r = run_stalled(run, "chmod", [&](int) {
        std::string temporary = temporary_for(dir.path, "DATA.Z");
        // A failed ASSERT leaves just this callback. while_written then stays 0, and the
        // comparison with 0600 below fails as well.
        ASSERT_NE(temporary, "");
        while_written = status_of(temporary).st_mode & 0777;
    });
    ASSERT_TRUE(r.stalled);
    EXPECT_EQ(while_written, 0600u);
    EXPECT_EQ(r.status, 0);
    // The input's own bits appear once the output is finished.
    EXPECT_EQ(status_of(dir.file("DATA.Z")).st_mode & 0777, 0644u);
    EXPECT_EQ(expanded(read_file(dir.file("DATA.Z"))), sample);
}

// A write error may surface as late as close, when the data seems to have been written. The input
// may be removed only after close succeeds, and this is checked in both directions.
TEST(NamedFiles, FailedCloseOfTheOutputKeepsTheInput) {
    for (bool expand : {false, true}) {
        ScratchDir dir;
        const char* input = expand ? "DATA.Z" : "DATA";
        const char* output = expand ? "DATA" : "DATA.Z";
        std::string content = expand ? stream_of(sample) : sample;
        write_file(dir.file(input), content);
        ProgramRun run;
        run.args = expand ? std::vector<std::string>{"-d", input} : std::vector<std::string>{input};
        run.cwd = dir.path;
        // The preloaded library makes the close fail. The second variable matters for a build with
        // AddressSanitizer, which would otherwise refuse to start because its runtime is not first
        // in the list of libraries.
        run.env = {std::string("LD_PRELOAD=") + FAILING_CLOSE_LIBRARY,
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
        ProgramResult r = run_program(run);
        EXPECT_EQ(r.status, 1);
        // The message names the output, since that is the file whose close failed.
        EXPECT_EQ(r.err, std::string(output) + ": Input/output error\n");
        EXPECT_EQ(read_file(dir.file(input)), content);
        // The output may be incomplete, so it must not be left under its final name.
        EXPECT_FALSE(file_exists(dir.file(output)));
    }
}
