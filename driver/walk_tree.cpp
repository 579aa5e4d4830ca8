// The walk of -r. Each folder is opened from the one above it without following a link, and its
// files are handled within that descriptor (it becomes the operand's folder), so that the only
// name looked up for a file is its own entry: a folder above it swapped for a link to elsewhere,
// mid-walk, changes nothing the walk reaches. The descriptors of the folders on the way down are
// held, one per level, so that the walk comes back up through them and never through "..".
#include "driver/walk_tree.h"

#include "driver/command_line.h"
#include "driver/name_mapping.h"
#include "driver/run_modes.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/folder.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Set while the files of a walk are listed as the parts of one stream instead of handled: each
// file's shown path, and the length of its walked operand's part of it, with its '/'.
struct TreePart {
    std::string path;
    size_t operand_length;
};
std::deque<TreePart>* listed_parts = nullptr;
std::unordered_map<const char*, const TreePart*> part_of_path;
size_t walked_operand_length = 0;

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
    if (!settings.expand) return !ends_in_z(path);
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

void walk_folder(int fd, std::string& path);

void walk_entry(int fd, const std::string& folder_path, const std::string& name) {
    std::string path = folder_path + name;
    if (path.size() + 1 > name_capacity) {
        report(path.c_str(), ": file name too long -- no change\n");
        note_operand_error();
        return;
    }
    FileStatus status;
    if (read_link_status(fd, name.c_str(), &status) != 0) {
        write_perror(path.c_str());
        note_operand_error();
        return;
    }
    if (is_folder(status)) {
        int child = open_subfolder(fd, name.c_str());
        if (child < 0 && errno == ELOOP) {
            // Put in place of the folder since it was looked at.
            report(path.c_str(), ": is a symbolic link -- no change\n");
            note_operand_warning();
            return;
        }
        if (child < 0) {
            write_perror(path.c_str());
            note_operand_error();
            return;
        }
        path += '/';
        walk_folder(child, path);
        close_folder(child);
        return;
    }
    if (is_symbolic_link(status)) {
        report(path.c_str(), ": is a symbolic link -- no change\n");
        note_operand_warning();
        return;
    }
    if (!is_regular_file(status)) {
        report(path.c_str(), ": not a regular file -- no change\n");
        note_operand_warning();
        return;
    }
    if (!taken_by_walk(path.c_str())) return;
    if (listed_parts != nullptr) {
        listed_parts->push_back({path, walked_operand_length});
        return;
    }
    std::memcpy(walked_prefix, folder_path.c_str(), folder_path.size() + 1);
    walked_prefix_length = folder_path.size();
    walked_folder = fd;
    process_operand(path.c_str());
    walked_prefix_length = 0;
    walked_folder = -1;
}

// path is the folder's shown path with its final '/'.
void walk_folder(int fd, std::string& path) {
    std::vector<std::string> names;
    // Looking up "." in it first tells a folder that cannot be searched from one that cannot be
    // read, once for the folder rather than once for each of its entries.
    FileStatus itself;
    if (read_link_status(fd, ".", &itself) != 0 || !read_folder_names(fd, names)) {
        std::string shown = path.size() > 1 ? path.substr(0, path.size() - 1) : path;
        write_perror(shown.c_str());
        note_operand_error();
        return;
    }
    for (const std::string& name : names) walk_entry(fd, path, name);
}

}  // namespace

bool walks_operand(const char* operand) {
    FileStatus status;
    return settings.recursive && read_link_status(current_folder_fd, operand, &status) == 0 &&
           is_folder(status);
}

void walk_operand(const char* operand) {
    int top = open_subfolder(current_folder_fd, operand);
    if (top < 0) {
        write_perror(operand);
        note_operand_error();
    } else {
        std::string path = operand;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path.back() != '/') path += '/';
        walked_operand_length = path.size();
        walk_folder(top, path);
        close_folder(top);
    }
}

bool list_stream_parts(const std::vector<const char*>& operands, std::vector<const char*>& parts) {
    // The parts live for the rest of the run; a deque keeps each path where it was put.
    static std::deque<TreePart> found;
    bool walked = false;
    for (const char* operand : operands) {
        if (!walks_operand(operand)) {
            parts.push_back(operand);
            continue;
        }
        walked = true;
        size_t first = found.size();
        listed_parts = &found;
        walk_operand(operand);
        listed_parts = nullptr;
        for (size_t k = first; k < found.size(); ++k) {
            parts.push_back(found[k].path.c_str());
            part_of_path[found[k].path.c_str()] = &found[k];
        }
    }
    return walked;
}

bool bind_part_input(const char* part, const char* mode) {
    auto found = part_of_path.find(part);
    if (found == part_of_path.end()) return bind_input_file(part, mode);
    const TreePart& tree_part = *found->second;
    std::string operand = tree_part.path.substr(0, tree_part.operand_length);
    return bind_input_opened(open_file_beneath(operand.c_str(), part + tree_part.operand_length),
                             mode);
}

bool walking() {
    return walked_prefix_length != 0;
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
