// The walk of -r. Each folder is opened from the one above it without following a link, and its
// files are handled within that descriptor (it becomes the operand's folder), so that the only
// name looked up for a file is its own entry: a folder above it swapped for a link to elsewhere,
// mid-walk, changes nothing the walk reaches. The walk is a stack of the folders on the way down,
// never coming back up through "..". It holds their descriptors while it may; deeper than the
// descriptors allow, it closes the ones it holds highest up and later comes back down to them by
// name from the nearest one still held, each step without following a link and checked against
// the device and inode seen going down, so that a folder swapped meanwhile is an error for it and
// never a walk elsewhere.
#include "driver/walk_tree.h"

#include "driver/name_mapping.h"
#include "driver/operand_messages.h"
#include "driver/output_file.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/folder.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ends_in_z(const char* name) {
    size_t len = std::strlen(name);
    return len > 0 && (name[len - 1] == 'Z' || name[len - 1] == 'z');
}

// Whether the walk hands the file at path on: as its own compressed name for the reading
// directions (a name that completing leaves as it is), any other name when compressing. Names
// left out get no message, as in other compressors' walks.
bool taken_by_walk(const Run& run, const char* path) {
    // Whole names map one to one: NAME.Z becomes NAME.Z.Z and comes back, so any tree does.
    if (!run.settings.expand) return run.settings.long_names || !ends_in_z(path);
    // A name too long to complete is passed on, to be reported as too long.
    const size_t len = std::strlen(path);
    if (len + 3 > name_capacity) return true;
    // Room for the suffix completing may add; the path fits a walk's names, as checked above.
    std::string completed(path, len + 1);
    completed.resize(len + 3);
    add_compressed_suffix(completed.data(), run.settings.long_names);
    return std::strcmp(completed.c_str(), path) == 0;
}

// A folder's path as messages name it: without its final '/' (but for "/" itself).
std::string level_path_of(const std::string& path) {
    return path.size() > 1 ? path.substr(0, path.size() - 1) : path;
}

std::string level_path(const Walk& w, size_t k) {
    return level_path_of(w.path.substr(0, w.levels[k].path_length));
}

// Descriptors held for the w.levels at most: half of those free when the walk began leaves the
// other half to the files handled (input, output, the folder copy). Should they run out all the
// same, the walk gives up more of its own.
int descriptor_budget() {
    const int half = descriptors_free() / 2;
    return half > 2 ? half : 2;
}

void close_level(Walk& w, WalkLevel& level) {
    if (level.fd < 0) return;
    close_folder(level.fd);
    level.fd = -1;
    --w.held_descriptors;
}

// Closes the highest level held below the first and above level keep; false when there is none.
bool release_highest(Walk& w, size_t keep) {
    for (size_t k = 1; k < keep; ++k)
        if (w.levels[k].fd >= 0) {
            close_level(w, w.levels[k]);
            return true;
        }
    return false;
}

// Opens name in parent, making room among the held descriptors first (and again should the
// system have none left), level keep (the one in use) and the first staying held.
int open_level(Walk& w, int parent, const char* name, size_t keep) {
    if (w.held_descriptors >= w.budget) release_highest(w, keep);
    for (;;) {
        int fd = open_subfolder(parent, name);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !release_highest(w, keep)) return fd;
    }
}

// The descriptor of level k, opened again if it was closed: from the nearest level above still
// held, entry by entry. -1, with the w.levels from the one found swapped down popped and the
// message written, when a folder on the way is no longer the one the walk went down.
int level_fd(Run& run, Walk& w, size_t k) {
    if (w.levels[k].fd >= 0) return w.levels[k].fd;
    size_t j = k;
    while (w.levels[j].fd < 0) --j;  // the first level is held for the whole walk
    for (size_t i = j + 1; i <= k; ++i) {
        WalkLevel& level = w.levels[i];
        level.fd = open_level(w, w.levels[i - 1].fd, level.name.c_str(), i - 1);
        FileStatus now;
        bool same = level.fd >= 0 && read_descriptor_status(level.fd, &now) == 0 &&
                    now.device == level.device && now.inode == level.inode;
        if (level.fd >= 0) ++w.held_descriptors;
        if (!same) {
            report_operand_error(run, level_path(w, i).c_str(),
                                 ": replaced while being walked -- not walked further\n");
            while (w.levels.size() > i) {
                close_level(w, w.levels.back());
                w.levels.pop_back();
            }
            w.path.resize(w.levels.empty() ? 0 : w.levels.back().path_length);
            return -1;
        }
    }
    return w.levels[k].fd;
}

// Takes the folder open as fd, shown as shown and named by name in the level above, as the next
// level (w.path already its path); false, the descriptor closed and the reason written, when
// it is not walked.
bool push_level(Run& run, Walk& w, int fd, const std::string& name, const std::string& shown) {
    std::vector<std::string> names;
    FileStatus itself;
    const char* kernel = kernel_file_system(fd);
    if (kernel != nullptr) {
        // Their files have no size and some never end when read: nothing there is the user's.
        const std::string why =
            std::string(": is in the kernel's ") + kernel + " file system -- no change\n";
        report_operand_warning(run, shown.c_str(), why.c_str());
        close_folder(fd);
        return false;
    }
    // Looking up "." in it first tells a folder that cannot be searched from one that cannot be
    // read, once for the folder rather than once for each of its entries.
    if (read_link_status(fd, ".", &itself) != 0 || read_descriptor_status(fd, &itself) != 0 ||
        !read_folder_names(fd, names)) {
        int code = errno;
        close_folder(fd);
        errno = code;
        report_operand_perror(run, shown.c_str());
        return false;
    }
    ++w.held_descriptors;
    w.levels.push_back({fd, itself.device, itself.inode, name, w.path.size(), std::move(names), 0});
    return true;
}

enum EntryVerdict { entry_passed, entry_descended, entry_taken };

// One entry of the deepest level, open as fd: a folder becomes the next level, a file the walk
// takes is handed on, anything else is reported and passed over.
EntryVerdict walk_entry(Run& run, Walk& w, int fd, const std::string& name) {
    std::string path = w.path + name;
    if (path.size() + 1 > name_capacity) {
        report_operand_error(run, path.c_str(), ": file name too long -- no change\n");
        return entry_passed;
    }
    FileStatus status;
    if (read_link_status(fd, name.c_str(), &status) != 0) {
        // Another run's temporary file, renamed onto its final name since the folder was read.
        if (errno == ENOENT && is_temporary_name(name.c_str())) return entry_passed;
        report_operand_perror(run, path.c_str());
        return entry_passed;
    }
    if (is_folder(status)) {
        int child = open_level(w, fd, name.c_str(), w.levels.size() - 1);
        if (child < 0 && errno == ELOOP) {
            // Put in place of the folder since it was looked at.
            report_operand_warning(run, path.c_str(), ": is a symbolic link -- no change\n");
            return entry_passed;
        }
        if (child < 0) {
            report_operand_perror(run, path.c_str());
            return entry_passed;
        }
        const size_t before = w.path.size();
        w.path += name;
        w.path += '/';
        if (!push_level(run, w, child, name, path)) {
            w.path.resize(before);
            return entry_passed;
        }
        return entry_descended;
    }
    if (is_symbolic_link(status)) {
        report_operand_warning(run, path.c_str(), ": is a symbolic link -- no change\n");
        return entry_passed;
    }
    if (!is_regular_file(status)) {
        report_operand_warning(run, path.c_str(), ": not a regular file -- no change\n");
        return entry_passed;
    }
    // Another run's output being written (or a killed run's, left over) is no file of the tree.
    // By its shape and kind alone: in its last moment, before its rename, it carries its input's
    // bits and is owner-only no more.
    if (is_temporary_name(name.c_str())) {
        report_passed_over(run, path.c_str(), ": temporary file of a morvek run -- passed over\n");
        return entry_passed;
    }
    return taken_by_walk(run, path.c_str()) ? entry_taken : entry_passed;
}

void end_walk_levels(Walk& w) {
    while (!w.levels.empty()) {
        close_level(w, w.levels.back());
        w.levels.pop_back();
    }
    w.path.clear();
}

}  // namespace

bool walks_operand(const Run& run, const char* operand) {
    FileStatus status;
    return run.settings.recursive && read_link_status(current_folder_fd, operand, &status) == 0 &&
           is_folder(status);
}

bool begin_walk(Run& run, Walk& w, const char* operand) {
    end_walk_levels(w);
    w.budget = descriptor_budget();
    int top = open_subfolder(current_folder_fd, operand);
    if (top < 0) {
        report_operand_perror(run, operand);
        return false;
    }
    w.path = operand;
    while (w.path.size() > 1 && w.path.back() == '/') w.path.pop_back();
    if (w.path.back() != '/') w.path += '/';
    if (!push_level(run, w, top, operand, level_path_of(w.path))) {
        w.path.clear();
        return false;
    }
    return true;
}

bool next_walked_file(Run& run, Walk& w, WalkedFile* file) {
    while (!w.levels.empty()) {
        WalkLevel& deepest = w.levels.back();
        if (deepest.next == deepest.names.size()) {
            close_level(w, deepest);
            w.levels.pop_back();
            w.path.resize(w.levels.empty() ? 0 : w.levels.back().path_length);
            continue;
        }
        const size_t k = w.levels.size() - 1;
        int fd = level_fd(run, w, k);
        if (fd < 0) continue;
        const std::string name = w.levels[k].names[w.levels[k].next++];
        if (walk_entry(run, w, fd, name) != entry_taken) continue;
        file->folder = fd;
        file->path = w.path + name;
        file->entry = file->path.c_str() + w.path.size();
        file->folder_path_length = w.path.size();
        return true;
    }
    return false;
}

void end_walk(Walk& w) {
    end_walk_levels(w);
}
