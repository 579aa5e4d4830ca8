// MS-DOS text mode as the program does it: named-file input and output, and the reading of handle 2
// for the overwrite question. Input arrives through pipes so that each read returns exactly one
// chunk, which puts CR LF pairs across read boundaries on purpose.
#include "platform/console.h"
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {

void put(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Takes what the last read delivered, byte by byte, without asking for another read.
std::string take_buffered(Stream& in) {
    std::string got;
    int b = stream_get_byte(in);
    if (b < 0) return "<end>";
    got.push_back(static_cast<char>(b));
    while (in.next < in.end) got.push_back(static_cast<char>(stream_get_byte(in)));
    return got;
}

std::string scratch_folder() {
    char path[] = "/tmp/morvek-unit-XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    return path;
}

}  // namespace

TEST(TextMode, InputTranslatesPairsAcrossReadsAndStopsAtCtrlZForGood) {
    std::string folder = scratch_folder();
    std::string fifo = folder + "/in";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing so that opening for reading does not wait.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    std::vector<uint8_t> room(input_room_size);
    Stream in;
    start_input_stream(in, room.data());
    ASSERT_TRUE(bind_input_file(in, fifo.c_str(), "rt"));

    struct Step {
        const char* chunk;
        const char* delivered;
    };
    const Step steps[] = {
        {"a\r", "a"},    // the CR waits for the next read
        {"\nb", "\nb"},  // ... which makes it one pair with this LF
        {"c\r", "c"},
        {"x", "\rx"},      // a lone CR is kept
        {"d\r\r", "d\r"},  // the first CR is lone, the second waits
        {"\n\x1a"
         "e",
         "\n"},             // Ctrl-Z: nothing after it
        {"more", "<end>"},  // ... however often the stream is read again
    };
    for (const Step& step : steps) {
        put(writer, step.chunk);
        EXPECT_EQ(take_buffered(in), step.delivered)
            << "after chunk " << testing::PrintToString(std::string(step.chunk));
    }
    close(writer);
    release_input(in);
    unlink(fifo.c_str());
    rmdir(folder.c_str());
}

TEST(TextMode, OutputWritesLineFeedsAsPairsAndNothingElse) {
    std::string folder = scratch_folder();
    std::string name = folder + "/out";
    std::vector<uint8_t> room(output_room_size);
    Stream out;
    start_output_stream(out, room.data());
    ASSERT_TRUE(bind_output_file(out, name.c_str(), "wt"));
    const std::string data = "a\nb\r\x1a\n\n";
    stream_write_block(out, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ASSERT_EQ(close_output(out), 0);

    char got[64];
    int fd = open(name.c_str(), O_RDONLY);
    ssize_t n = read(fd, got, sizeof got);
    close(fd);
    EXPECT_EQ(std::string(got, static_cast<size_t>(n)), "a\r\nb\r\x1a\r\n\r\n");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A name that exists already is never written through.
    EXPECT_FALSE(bind_output_file(out, name.c_str(), "wb"));
    unlink(name.c_str());
    rmdir(folder.c_str());
}

TEST(TextMode, ErrorHandleReadsPairsAsLineFeedsAndCtrlZEndsIt) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    int saved_error = dup(2);
    dup2(pipe_fds[0], 2);

    struct Step {
        const char* typed;
        size_t asked;
        const char* delivered;  // nullptr: end of input
    };
    const Step steps[] = {
        {"y\r\n", 2, "y\n"},  // the CR ends the first read; the byte read after it is its LF
        {"\r\n", 2, "\n"},    // an empty line is a single byte
        {"a\rb", 2, "a\r"},   // a lone CR; the byte read to settle it comes next
        {"", 1, "b"},        {"q\x1az", 2, "q"},
        {"", 1, nullptr},    {"y\n", 2, nullptr},  // Ctrl-Z ended it for good
    };
    Console console;
    start_console(console);
    for (const Step& step : steps) {
        put(pipe_fds[1], step.typed);
        uint8_t got[2] = {0, 0};
        long n = read_error_handle_text(console, got, step.asked);
        std::string text(reinterpret_cast<const char*>(got), n > 0 ? static_cast<size_t>(n) : 0);
        if (step.delivered == nullptr)
            EXPECT_EQ(n, 0) << testing::PrintToString(text);
        else
            EXPECT_EQ(text, step.delivered);
    }
    dup2(saved_error, 2);
    close(saved_error);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}
