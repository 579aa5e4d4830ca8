// The folder layer of a walk: names in byte order without "." and "..", and files opened beneath a
// folder without following a link anywhere on the way.
#include "platform/folder.h"

#include "platform/file_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Both tests build their tree in a Scratch folder, open it through open_subfolder, and check what
// the descriptor then gives: the names in one, the opened or refused entries in the other. mkdtemp
// writes a unique suffix over the X's, so runs do not meet, and the destructor removes the whole
// tree, also when a failed ASSERT leaves the test early.
struct Scratch {
    std::string path;
    Scratch() {
        char name[] = "/tmp/morvek-folder-XXXXXX";
        path = mkdtemp(name);
    }
    ~Scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

// A failed ASSERT leaves only put; the calling test is marked failed but goes on.
void put(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

std::string read_all(int fd) {
    std::string data;
    char chunk[256];
    // A read may return less than was asked, so the loop runs until 0 at the end of the file; an
    // error, -1, ends it too.
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
        data.append(chunk, static_cast<size_t>(got));
    return data;
}

}  // namespace

TEST(Folder, NamesInByteOrder) {
    Scratch s;
    for (const char* name : {"b", "B", "a.c", "\xc3\xa9", "_", "A"}) put(s.at(name), "");
    ASSERT_EQ(mkdir(s.at("sub").c_str(), 0755), 0);
    int fd = open_subfolder(current_folder_fd, s.path.c_str());
    ASSERT_GE(fd, 0);
    std::vector<std::string> names;
    EXPECT_TRUE(read_folder_names(fd, names));
    // As unsigned bytes 'B' (0x42) < '_' (0x5f) < 'a' (0x61) < 0xc3. Signed bytes would put the
    // last name first, and a locale's order could mix the cases.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "_", "a.c", "b", "sub", "\xc3\xa9"}));
    // A second reading of the same descriptor gives the same names.
    EXPECT_TRUE(read_folder_names(fd, names));
    // Still 7 and not 14: names went in holding the first reading, which must be replaced, not
    // added to.
    EXPECT_EQ(names.size(), 7u);
    close_folder(fd);
}

TEST(Folder, OpensNoLinkOnTheWayOrAtTheEnd) {
    Scratch s;
    ASSERT_EQ(mkdir(s.at("top").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(s.at("top/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(s.at("elsewhere").c_str(), 0755), 0);
    put(s.at("top/sub/f"), "inside");
    put(s.at("elsewhere/f"), "outside");
    ASSERT_EQ(symlink("../elsewhere", s.at("top/linked").c_str()), 0);
    ASSERT_EQ(symlink("f", s.at("top/sub/g").c_str()), 0);
    // Nobody writes to this FIFO, so an open for reading that waits for a writer would hang the
    // test.
    ASSERT_EQ(mkfifo(s.at("top/sub/fifo").c_str(), 0644), 0);

    int top = open_subfolder(current_folder_fd, s.at("top").c_str());
    ASSERT_GE(top, 0);
    int sub = open_subfolder(top, "sub");
    ASSERT_GE(sub, 0);
    int fd = open_regular_entry(sub, "f");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_all(fd), "inside");
    close(fd);
    struct Refused {
        int folder;
        const char* name;
        int error;
    };
    // Only "linked" goes through open_subfolder; the other rows go through open_regular_entry. "g"
    // is refused although its target "f" is a plain file in the same folder.
    for (const Refused& r :
         {Refused{top, "linked", ELOOP}, Refused{sub, "g", ELOOP}, Refused{top, "sub", EISDIR},
          Refused{sub, "fifo", EINVAL}, Refused{sub, "none", ENOENT}}) {
        SCOPED_TRACE(r.name);
        // Cleared so that an error left by the row before cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(r.folder == top && std::string(r.name) == "linked"
                      ? open_subfolder(top, r.name)
                      : open_regular_entry(r.folder, r.name),
                  -1);
        EXPECT_EQ(errno, r.error);
    }
    close_folder(sub);
    close_folder(top);
    // The walked folder itself is opened as a folder and not through a link either.
    ASSERT_EQ(symlink("top", s.at("top_link").c_str()), 0);
    EXPECT_EQ(open_subfolder(current_folder_fd, s.at("top_link").c_str()), -1);
}
