// Test helper: a snapshot of a folder tree, links read as links.
#include "tests/support/tree_snapshot.h"

#include "tests/support/run_program.h"

#include <filesystem>
#include <sys/stat.h>

// Walks root without entering links and turns each entry into one string, so that two snapshots
// can be compared as maps. A folder without read permission appears with nothing below it.
std::map<std::string, std::string> tree_snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code failed;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, failed);
         !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
        const std::string path = it->path().string();
        // root must not end in a slash: with root "/t/a", "/t/a/b/c" becomes "b/c".
        const std::string key = path.substr(root.size() + 1);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            entries[key] = "gone";
        } else if (S_ISLNK(st.st_mode)) {
            entries[key] = "link -> " + fs::read_symlink(it->path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            entries[key] = "folder";
        } else {
            // The mode is in decimal: 0644 reads 420.
            entries[key] = "file " + std::to_string(st.st_mode & 07777) + " " + read_file(path);
        }
    }
    // A failed step ends the walk, so this entry marks the map as partial.
    if (failed) entries["(error)"] = failed.message();
    return entries;
}
