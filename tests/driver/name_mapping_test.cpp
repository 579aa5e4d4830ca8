// Name mapping in both directions, with the messages each mapping writes to standard error.
#include "driver/name_mapping.h"
#include "driver/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A run as the command line starts it, each case its own (its rooms shared: names touch none).
struct FreshRun {
    // Owned by the fixture, so the settings and output name that one case leaves behind go away
    // with its FreshRun and cannot reach the next.
    std::unique_ptr<Run> record = std::make_unique<Run>();
    FreshRun() {
        // The static makes map_run_room run once, at the first construction; later objects hand
        // the same room to start_run.
        static RunRoom* const room = map_run_room();
        start_run(*record, *room);
    }
};

// Begins at the colon because the tests put the expected file name in front of it.
const char cut_warning[] = ": part of filename extension will be replaced by Z\n";

}  // namespace

// An extension of up to two characters gets Z appended. A longer one keeps its first two
// characters before the Z, and only the third can be saved: LETTER.TEXT becomes LETTER.TEZ with
// 'X' saved, and the final T is lost.
TEST(NameMapping, PackedNames) {
    struct Case {
        const char* operand;
        // Turns off only the saving: the name is still cut and the warning still expected, but the
        // saved character is 0.
        bool no_save;    // -N
        bool to_stdout;  // -c
        const char* output;
        char ext_char;
        const char* warned_name;  // nullptr: no warning
    };
    const Case cases[] = {
        {"README", false, false, "README.Z", 0, nullptr},
        {"FOO.", false, false, "FOO.Z", 0, nullptr},
        {"MAIN.C", false, false, "MAIN.CZ", 0, nullptr},
        {"DATA.TX", false, false, "DATA.TXZ", 0, nullptr},
        {"NOTES.TXT", false, false, "NOTES.TXZ", 'T', "NOTES.TXT"},
        {"NOTES.TXT", true, false, "NOTES.TXZ", 0, "NOTES.TXT"},
        {"LETTER.TEXT", false, false, "LETTER.TEZ", 'X', "LETTER.TEXT"},
        {"A.B.DOC", false, false, "A.B.DOZ", 'C', "A.B.DOC"},
        // With -c the name and the saved character are still worked out, silently.
        {"NOTES.TXT", false, true, "NOTES.TXZ", 'T', nullptr},
        // A dot in a folder name is no extension; the warning names the final component.
        {"..\\README", false, false, "..\\README.Z", 0, nullptr},
        {"sub.d/README", false, false, "sub.d/README.Z", 0, nullptr},
        {"DIR.X\\FOO", false, false, "DIR.X\\FOO.Z", 0, nullptr},
        {"dir.x/NOTES.TXT", false, false, "dir.x/NOTES.TXZ", 'T', "NOTES.TXT"},
    };
    for (const Case& c : cases) {
        // The type below is written ::Run because inside a TEST body the plain name finds the Run
        // member of gtest's Test class first.
        FreshRun fresh;
        ::Run& run = *fresh.record;
        // The option is the inverse of the setting, so a case without -N sets it to true.
        run.settings.save_ext_char = !c.no_save;
        run.settings.to_stdout = c.to_stdout;
        // A start value no case expects: where 0 is wanted, the check passes only if packed_name
        // stores it.
        uint8_t ext_char = 0xEE;
        testing::internal::CaptureStderr();
        bool fits = packed_name(run, c.operand, &ext_char);
        std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.operand);
        EXPECT_TRUE(fits);
        EXPECT_STREQ(run.operand.out_name, c.output);
        EXPECT_EQ(ext_char, static_cast<uint8_t>(c.ext_char));
        EXPECT_EQ(err, c.warned_name ? std::string(c.warned_name) + cut_warning : "");
    }
}

// Follows the order of expansion: complete_input_name turns the operand into the compressed file's
// name, then restored_name derives the output from that. NOTES.TXT with 'T' saved goes to
// NOTES.TXZ and back. In the -n cases one more character goes with the Z, so MAIN.CZ gives
// "MAIN.".
TEST(NameMapping, ExpandedNames) {
    struct Case {
        const char* operand;
        bool no_header;  // -n
        int saved;       // the header's saved character; 0: flag clear
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"README", false, 0, "README.Z", "README"},
        {"README.Z", false, 0, "README.Z", "README"},
        {"readme.z", false, 0, "readme.z", "readme"},
        {"MAIN.C", false, 0, "MAIN.CZ", "MAIN.C"},
        {"NOTES.TXT", false, 'T', "NOTES.TXZ", "NOTES.TXT"},
        {"NOTES.TXZ", false, 'T', "NOTES.TXZ", "NOTES.TXT"},
        {"DATA.TXZ", false, 0, "DATA.TXZ", "DATA.TX"},
        {"LETTER.TEZ", false, 'X', "LETTER.TEZ", "LETTER.TEX"},
        {"JAZZ", false, 0, "JAZZ.Z", "JAZZ"},
        {"MAIN.CZ", true, 0, "MAIN.CZ", "MAIN."},
        {"NOTES.TXZ", true, 0, "NOTES.TXZ", "NOTES.T"},
        {"..\\README", false, 0, "..\\README.Z", "..\\README"},
        {"sub.d/README", false, 0, "sub.d/README.Z", "sub.d/README"},
        {"sub.d/BUZZ", false, 0, "sub.d/BUZZ.Z", "sub.d/BUZZ"},
    };
    for (const Case& c : cases) {
        FreshRun fresh;
        ::Run& run = *fresh.record;
        run.settings.no_header = c.no_header;
        char name[name_capacity];
        SCOPED_TRACE(c.operand);
        // Fatal on failure, because the checks below read the buffer this call fills.
        ASSERT_TRUE(complete_input_name(run, c.operand, name));
        EXPECT_STREQ(name, c.input);
        testing::internal::CaptureStderr();
        // The flag is derived from the character, so a set flag with character 0 does not occur
        // here; the refusal test below covers it.
        EXPECT_TRUE(restored_name(run, name, c.saved != 0, c.saved));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(run.operand.out_name, c.output);
        EXPECT_EQ(err, c.saved != 0 ? "Restoring filename char.\n" : "");
    }
}

// Only the message is dropped: the full name is still worked out in out_name.
TEST(NameMapping, RestoringMessageIsSilentWithStdoutOnly) {
    FreshRun fresh;
    ::Run& run = *fresh.record;
    run.settings.to_stdout = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(restored_name(run, "NOTES.TXZ", true, 'T'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(run.operand.out_name, "NOTES.TXT");
}

TEST(NameMapping, SavedCharactersThatWouldChangeThePathAreRefused) {
    // Character 0 would end the name early, the next three are path or drive separators, and -1 is
    // outside the range of a byte. The int casts give the list one element type, which the loop
    // needs.
    for (int saved : {0, int('/'), int('\\'), int(':'), -1}) {
        FreshRun fresh;
        ::Run& run = *fresh.record;
        SCOPED_TRACE(saved);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(restored_name(run, "NOTES.TXZ", true, saved));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "NOTES.TXZ: saved filename character not usable -- no change\n");
        // Written to standard output no name is made from it, so nothing stands in the way.
        run.settings.to_stdout = true;
        EXPECT_TRUE(restored_name(run, "NOTES.TXZ", true, saved));
    }
}

// The last letter decides even without a dot, so JAZZ is refused, and the message repeats that
// letter in the operand's own case.
TEST(NameMapping, CompressedSuffixRefusal) {
    FreshRun fresh;
    ::Run& run = *fresh.record;
    struct Case {
        const char* operand;
        const char* message;
    };
    const Case cases[] = {
        {"JAZZ", "JAZZ: already has Z suffix -- no change\n"},
        {"buzz", "buzz: already has z suffix -- no change\n"},
        {"NOTES.TXZ", "NOTES.TXZ: already has Z suffix -- no change\n"},
        {"MAIN.C", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        bool refused = refuse_compressed_suffix(run, c.operand);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // An empty expected message stands for an operand that is accepted.
        EXPECT_EQ(refused, c.message[0] != '\0') << c.operand;
    }
}

TEST(NameMapping, NamesBeyondTheBuffersAreRefusedWhole) {
    FreshRun fresh;
    ::Run& run = *fresh.record;
    // The longest operand that fits leaves room for ".Z" and the terminator.
    std::string longest(operand_capacity - 3, 'a');
    // One character more: with ".Z" and the terminator it needs operand_capacity + 1 bytes.
    std::string too_long = longest + "a";
    uint8_t ext_char = 0;
    char name[name_capacity];
    ASSERT_TRUE(packed_name(run, longest.c_str(), &ext_char));
    EXPECT_EQ(std::string(run.operand.out_name), longest + ".Z");
    ASSERT_TRUE(complete_input_name(run, longest.c_str(), name));
    EXPECT_EQ(std::string(name), longest + ".Z");

    // One capture spans both calls, so the same line is expected twice, once from each direction.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(packed_name(run, too_long.c_str(), &ext_char));
    EXPECT_FALSE(complete_input_name(run, too_long.c_str(), name));
    std::string message = too_long + ": file name too long -- no change\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message + message);
}
