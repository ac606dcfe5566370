/*
 * Turns a folder tree into a sorted map and back, and compares two such maps. A key ending in a
 * slash stands for a folder and has no contents; the walk, the writer and the byte count all rely
 * on that mark. An unreadable file is recorded as empty, and a folder that cannot be opened shows
 * nothing below it.
 */
#include "tests/support/TreeSnapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tests/support/TestFiles.h"

namespace vesk::test {

namespace {

void snapshotBelow(const std::string& folder, const std::string& relative, TreeSnapshot& tree) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> names;
    // Names are gathered and the listing is closed before going deeper, so a deep tree holds one
    // directory handle at a time.
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string key = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // An entry that vanished since the listing is left out.
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            tree[key + "/"] = "";
            snapshotBelow(path, key, tree);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
            tree[key] = "-> " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        } else {
            tree[key] = readFile(path);
        }
    }
}

}  // namespace

TreeSnapshot snapshotTree(const std::string& folder) {
    TreeSnapshot tree;
    snapshotBelow(folder, "", tree);
    return tree;
}

bool writeTree(const std::string& folder, const TreeSnapshot& tree) {
    if (!makeFolders(folder)) return false;
    for (const auto& [path, contents] : tree) {
        const std::string full = folder + "/" + path;
        if (!path.empty() && path.back() == '/') {
            if (!makeFolders(full.substr(0, full.size() - 1))) return false;
            continue;
        }
        if (!makeFolders(full.substr(0, full.rfind('/'))) || !writeFile(full, contents)) return false;
    }
    return true;
}

std::string treeDifference(const TreeSnapshot& actual, const TreeSnapshot& expected) {
    // Expected paths are checked first, so a missing or changed entry is reported ahead of an
    // unexpected one.
    for (const auto& [path, contents] : expected) {
        auto found = actual.find(path);
        if (found == actual.end()) return "missing " + path;
        if (found->second != contents)
            return "different " + path + " (" + std::to_string(found->second.size()) + " bytes, expected " +
                   std::to_string(contents.size()) + ")";
    }
    for (const auto& entry : actual)
        if (expected.count(entry.first) == 0) return "unexpected " + entry.first;
    return "";
}

TreeSnapshot subtree(const TreeSnapshot& tree, const std::string& prefix) {
    TreeSnapshot result;
    // Keys are sorted, so those sharing a prefix lie together from lower_bound on. With prefix
    // plug/ the keys plug/, plug/a and plugin/x give only a: the first would leave an empty name,
    // and the last ends the loop.
    for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        if (it->first.size() > prefix.size()) result[it->first.substr(prefix.size())] = it->second;
    return result;
}

std::uint64_t bytesMissing(const TreeSnapshot& actual, const TreeSnapshot& expected) {
    std::uint64_t missing = 0;
    for (const auto& [path, contents] : expected) {
        if (!path.empty() && path.back() == '/') continue;
        auto found = actual.find(path);
        // A file that differs counts in full: one changed byte in a file of 1000 bytes adds 1000.
        if (found == actual.end() || found->second != contents) missing += contents.size();
    }
    return missing;
}

}  // namespace vesk::test
