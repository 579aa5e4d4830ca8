// The progress line's text: sizes in readable units, the share done for a named input, and a
// line that never reaches the terminal's last column.
#include "platform/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string line(const char* label, bool label_shown, uint64_t read, uint64_t written,
                 int64_t total, int columns = 80) {
    char text[512];
    size_t len =
        format_progress(text, sizeof text, label, label_shown, read, written, total, columns);
    EXPECT_EQ(len, std::string(text).size());
    return text;
}

}  // namespace

TEST(ProgressLine, Text) {
    const uint64_t mib = 1 << 20;
    struct Case {
        const char* label;
        uint64_t read, written;
        int64_t total;
        const char* want;
    };
    const Case cases[] = {
        {"stdin", 1023, 0, -1, "stdin: 1023 B read, 0 B written"},
        {"stdin", 1024, 1536, -1, "stdin: 1.0 KiB read, 1.5 KiB written"},
        {"stdin", 1048575, 1048576, -1, "stdin: 1023.9 KiB read, 1.0 MiB written"},
        {"stdin", 5 * mib + mib / 2, 3 * (mib << 10), -1, "stdin: 5.5 MiB read, 3.0 GiB written"},
        {"stdin", uint64_t{3} << 40, 1, -1, "stdin: 3.0 TiB read, 1 B written"},
        {"BIG", 37 * mib, 16 * mib, 100 * mib, "BIG: 37.0 MiB read, 16.0 MiB written, 37%"},
        {"BIG", 99, 1, 100, "BIG: 99 B read, 1 B written, 99%"},
        {"BIG", 0, 0, 7, "BIG: 0 B read, 0 B written, 0%"},
        // A file that grew while being read never shows more than all of it.
        {"BIG", 200, 10, 100, "BIG: 200 B read, 10 B written, 100%"},
        // Sizes past 2^56 bytes still give the right share.
        {"HUGE", uint64_t{1} << 59, 0, int64_t{1} << 60,
         "HUGE: 524288.0 TiB read, 0 B written, 50%"},
        // An empty or unknown size gives no share.
        {"EMPTY", 5, 3, 0, "EMPTY: 5 B read, 3 B written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(line(c.label, false, c.read, c.written, c.total), c.want);
        EXPECT_EQ(line(c.label, true, c.read, c.written, c.total), c.want);
    }
}

TEST(ProgressLine, StaysShortOfTheLastColumn) {
    const std::string name = "folder/" + std::string(100, 'n') + "/file.txt";
    // Not yet on the line: the name loses its front, and the line is one short of the width.
    std::string cut = line(name.c_str(), false, 0, 0, -1, 60);
    EXPECT_EQ(cut.size(), 59u);
    EXPECT_EQ(cut, "..." + name.substr(name.size() - 33) + ": 0 B read, 0 B written");
    // Just fits, whole.
    std::string exact = "stdin: 0 B read, 0 B written";
    EXPECT_EQ(line("stdin", false, 0, 0, -1, static_cast<int>(exact.size()) + 1), exact);
    EXPECT_EQ(line("stdin", true, 0, 0, -1, static_cast<int>(exact.size())), "");
    // Already on the line, the name cannot be cut: no line at all.
    EXPECT_EQ(line(name.c_str(), true, 0, 0, -1, 60), "");
    // Cut at a character's first byte, never inside it.
    const std::string accented = std::string(40, 'n') + "\xc3\xa9t\xc3\xa9";
    EXPECT_EQ(line(accented.c_str(), false, 0, 0, -1, 31), "...t\xc3\xa9: 0 B read, 0 B written");
    // A name that would move the cursor gets no line.
    EXPECT_EQ(line("two\nlines", false, 0, 0, -1), "");
    EXPECT_EQ(line("back\rwards", true, 0, 0, -1), "");
    // No room even for the numbers.
    EXPECT_EQ(line("stdin", false, 0, 0, -1, 10), "");
    EXPECT_EQ(line("stdin", false, 0, 0, -1, 0), "");
}
