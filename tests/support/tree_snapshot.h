// Test helper: everything under a folder, to tell whether a run changed, made or removed anything.
#pragma once

#include <map>
#include <string>

// Each entry below root by its path from root: "folder", "link -> TARGET" (never followed), or
// "file MODE" and the file's bytes.
std::map<std::string, std::string> tree_snapshot(const std::string& root);
