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

#include "driver/command_line.h"
#include "driver/name_mapping.h"
#include "driver/operand_messages.h"
#include "driver/output_file.h"
#include "driver/run_modes.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/folder.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct WalkLevel {
    int fd;  // -1 while closed for want of descriptors
    uint64_t device, inode;
    std::string name;  // its entry in the level above (the operand for the first)
    size_t path_length;  // of walk_path up to and with this folder's '/'
    std::vector<std::string> names;
    size_t next;  // the next of names to look at
};

std::vector<WalkLevel> levels;
// The shown path of the deepest level, with its '/'.
std::string walk_path;
int held_descriptors = 0;

// The shown path of the folder whose file is being handled, with its '/' (length 0 outside a
// walk), and its descriptor.
size_t walked_prefix_length = 0;
char walked_prefix[name_capacity];
int walked_folder = -1;

bool ends_in_z(const char* name) {
    size_t len = std::strlen(name);
    return len > 0 && (name[len - 1] == 'Z' || name[len - 1] == 'z');
}

// Whether the walk hands the file at path on: as its own compressed name for the reading
// directions (a name that completing leaves as it is), any other name when compressing. Names
// left out get no message, as in other compressors' walks.
bool taken_by_walk(const char* path) {
    // Whole names map one to one: NAME.Z becomes NAME.Z.Z and comes back, so any tree does.
    if (!settings.expand) return settings.long_names || !ends_in_z(path);
    static char completed[name_capacity];
    // A name too long to complete is passed on, to be reported as too long.
    if (std::strlen(path) + 3 > name_capacity) return true;
    complete_input_name(path, completed);
    return std::strcmp(completed, path) == 0;
}

void report(const char* path, const char* why) {
    write_error_name(path);
    write_error_text(why);
}

// A folder's path as messages name it: without its final '/' (but for "/" itself).
std::string level_path_of(const std::string& path) {
    return path.size() > 1 ? path.substr(0, path.size() - 1) : path;
}

std::string level_path(size_t k) {
    return level_path_of(walk_path.substr(0, levels[k].path_length));
}

// Descriptors held for the levels at most: half of those free when the walk began leaves the
// other half to the files handled (input, output, the folder copy). Should they run out all the
// same, the walk gives up more of its own.
int descriptor_budget() {
    static const int budget = descriptors_free() / 2 > 2 ? descriptors_free() / 2 : 2;
    return budget;
}

void close_level(WalkLevel& level) {
    if (level.fd < 0) return;
    close_folder(level.fd);
    level.fd = -1;
    --held_descriptors;
}

// Closes the highest level held below the first and above level keep; false when there is none.
bool release_highest(size_t keep) {
    for (size_t k = 1; k < keep; ++k)
        if (levels[k].fd >= 0) {
            close_level(levels[k]);
            return true;
        }
    return false;
}

// Opens name in parent, making room among the held descriptors first (and again should the
// system have none left), level keep (the one in use) and the first staying held.
int open_level(int parent, const char* name, size_t keep) {
    if (held_descriptors >= descriptor_budget()) release_highest(keep);
    for (;;) {
        int fd = open_subfolder(parent, name);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !release_highest(keep)) return fd;
    }
}

// The descriptor of level k, opened again if it was closed: from the nearest level above still
// held, entry by entry. -1, with the levels from the one found swapped down popped and the
// message written, when a folder on the way is no longer the one the walk went down.
int level_fd(size_t k) {
    if (levels[k].fd >= 0) return levels[k].fd;
    size_t j = k;
    while (levels[j].fd < 0) --j;  // the first level is held for the whole walk
    for (size_t i = j + 1; i <= k; ++i) {
        WalkLevel& level = levels[i];
        level.fd = open_level(levels[i - 1].fd, level.name.c_str(), i - 1);
        FileStatus now;
        bool same = level.fd >= 0 && read_descriptor_status(level.fd, &now) == 0 &&
                    now.device == level.device && now.inode == level.inode;
        if (level.fd >= 0) ++held_descriptors;
        if (!same) {
            report(level_path(i).c_str(), ": replaced while being walked -- not walked further\n");
            note_operand_error();
            while (levels.size() > i) {
                close_level(levels.back());
                levels.pop_back();
            }
            walk_path.resize(levels.empty() ? 0 : levels.back().path_length);
            return -1;
        }
    }
    return levels[k].fd;
}

// Takes the folder open as fd, shown as shown and named by name in the level above, as the next
// level (walk_path already its path); false, the descriptor closed and the reason written, when
// it is not walked.
bool push_level(int fd, const std::string& name, const std::string& shown) {
    std::vector<std::string> names;
    FileStatus itself;
    const char* kernel = kernel_file_system(fd);
    if (kernel != nullptr) {
        // Their files have no size and some never end when read: nothing there is the user's.
        write_error_name(shown.c_str());
        write_error_format(": is in the kernel's %s file system -- no change\n", kernel);
        note_operand_warning();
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
        write_perror(shown.c_str());
        note_operand_error();
        return false;
    }
    ++held_descriptors;
    levels.push_back(
        {fd, itself.device, itself.inode, name, walk_path.size(), std::move(names), 0});
    return true;
}

enum EntryVerdict { entry_passed, entry_descended, entry_taken };

// One entry of the deepest level, open as fd: a folder becomes the next level, a file the walk
// takes is handed on, anything else is reported and passed over.
EntryVerdict walk_entry(int fd, const std::string& name) {
    std::string path = walk_path + name;
    if (path.size() + 1 > name_capacity) {
        report(path.c_str(), ": file name too long -- no change\n");
        note_operand_error();
        return entry_passed;
    }
    FileStatus status;
    if (read_link_status(fd, name.c_str(), &status) != 0) {
        // Another run's temporary file, renamed onto its final name since the folder was read.
        if (errno == ENOENT && is_temporary_name(name.c_str())) return entry_passed;
        write_perror(path.c_str());
        note_operand_error();
        return entry_passed;
    }
    if (is_folder(status)) {
        int child = open_level(fd, name.c_str(), levels.size() - 1);
        if (child < 0 && errno == ELOOP) {
            // Put in place of the folder since it was looked at.
            report(path.c_str(), ": is a symbolic link -- no change\n");
            note_operand_warning();
            return entry_passed;
        }
        if (child < 0) {
            write_perror(path.c_str());
            note_operand_error();
            return entry_passed;
        }
        const size_t before = walk_path.size();
        walk_path += name;
        walk_path += '/';
        if (!push_level(child, name, path)) {
            walk_path.resize(before);
            return entry_passed;
        }
        return entry_descended;
    }
    if (is_symbolic_link(status)) {
        report(path.c_str(), ": is a symbolic link -- no change\n");
        note_operand_warning();
        return entry_passed;
    }
    if (!is_regular_file(status)) {
        report(path.c_str(), ": not a regular file -- no change\n");
        note_operand_warning();
        return entry_passed;
    }
    // Another run's output being written (or a killed run's, left over) is no file of the tree.
    // By its shape and kind alone: in its last moment, before its rename, it carries its input's
    // bits and is owner-only no more.
    if (is_temporary_name(name.c_str())) {
        report_passed_over(path.c_str(), ": temporary file of a morvek run -- passed over\n");
        return entry_passed;
    }
    return taken_by_walk(path.c_str()) ? entry_taken : entry_passed;
}

void end_walk() {
    while (!levels.empty()) {
        close_level(levels.back());
        levels.pop_back();
    }
    walk_path.clear();
}

}  // namespace

bool walks_operand(const char* operand) {
    FileStatus status;
    return settings.recursive && read_link_status(current_folder_fd, operand, &status) == 0 &&
           is_folder(status);
}

bool begin_walk(const char* operand) {
    end_walk();
    int top = open_subfolder(current_folder_fd, operand);
    if (top < 0) {
        write_perror(operand);
        note_operand_error();
        return false;
    }
    walk_path = operand;
    while (walk_path.size() > 1 && walk_path.back() == '/') walk_path.pop_back();
    if (walk_path.back() != '/') walk_path += '/';
    if (!push_level(top, operand, level_path_of(walk_path))) {
        walk_path.clear();
        return false;
    }
    return true;
}

bool next_walked_file(WalkedFile* file) {
    while (!levels.empty()) {
        WalkLevel& deepest = levels.back();
        if (deepest.next == deepest.names.size()) {
            close_level(deepest);
            levels.pop_back();
            walk_path.resize(levels.empty() ? 0 : levels.back().path_length);
            continue;
        }
        const size_t k = levels.size() - 1;
        int fd = level_fd(k);
        if (fd < 0) continue;
        const std::string name = levels[k].names[levels[k].next++];
        if (walk_entry(fd, name) != entry_taken) continue;
        file->folder = fd;
        file->path = walk_path + name;
        file->entry = file->path.c_str() + walk_path.size();
        file->folder_path_length = walk_path.size();
        return true;
    }
    return false;
}

void walk_operand(const char* operand) {
    if (!begin_walk(operand)) return;
    WalkedFile file;
    while (next_walked_file(&file)) {
        std::memcpy(walked_prefix, file.path.c_str(), file.folder_path_length);
        walked_prefix[file.folder_path_length] = '\0';
        walked_prefix_length = file.folder_path_length;
        walked_folder = file.folder;
        process_operand(file.path.c_str());
        walked_prefix_length = 0;
        walked_folder = -1;
    }
}

bool walk_in_progress() {
    return !levels.empty();
}

bool walking() {
    return walked_prefix_length != 0;
}

void report_passed_over(const char* path, const char* why) {
    if (!settings.silent) report(path, why);
}

bool use_walked_folder() {
    close_folder(operand_folder);
    operand_folder = copy_folder(walked_folder);
    return operand_folder >= 0;
}

bool output_in_walked_folder(const char* input, const char* output) {
    if (walked_prefix_length == 0) return true;
    size_t len = std::strlen(output);
    if (len > walked_prefix_length &&
        std::strncmp(output, walked_prefix, walked_prefix_length) == 0 &&
        std::strchr(output + walked_prefix_length, '/') == nullptr)
        return true;
    write_error_name(input);
    write_error_text(": output ");
    write_error_name(output);
    write_error_text(" is not in the folder being walked -- no change\n");
    return false;
}
