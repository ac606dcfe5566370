/*
 * Resolves a path to the library to load. A path that is not a folder passes through unchecked,
 * even if nothing exists there, so that error is left to the loading. In a folder, the library
 * named after it wins without a search; otherwise a walk of limited depth collects the .so files,
 * and exactly one hit is accepted.
 */
#include "tools/host/PluginPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace vesk::host {

namespace {

constexpr int kDepth = 3;

bool isFolder(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void findLibraries(const std::string& folder, int depth, std::vector<std::string>& found) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting keeps the names in the error message the same from run to
    // run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (isFolder(path)) {
            // The starting folder counts as the first level: from a.vst, b/c/x.so is found but
            // b/c/d/x.so is not.
            if (depth > 1) findLibraries(path, depth - 1, found);
        } else if (endsWith(name, ".so")) {
            found.push_back(path);
        }
    }
}

}  // namespace

bool pluginLibrary(const std::string& path, std::string& library, std::string& error) {
    library = path;
    if (!isFolder(path)) return true;
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.find_last_of('/');
    std::string stem = slash == std::string::npos ? folder : folder.substr(slash + 1);
    // Only the last extension goes: "My.Synth.vst" gives "My.Synth". A folder called ".vst" leaves
    // an empty stem, and the search takes over.
    if (stem.find('.') != std::string::npos) stem.erase(stem.find_last_of('.'));
    const std::string named = folder + "/" + stem + ".so";
    if (!stem.empty() && !isFolder(named) && exists(named)) {
        library = named;
        return true;
    }
    std::vector<std::string> found;
    findLibraries(folder, kDepth, found);
    if (found.size() == 1) {
        library = found[0];
        return true;
    }
    if (found.empty()) {
        error = folder + " is a folder with no library (.so) inside";
        return false;
    }
    error = folder + " holds " + std::to_string(found.size()) + " libraries; name one: " + found[0];
    for (std::size_t i = 1; i < found.size() && i < 4; ++i) error += ", " + found[i];
    if (found.size() > 4) error += ", ...";
    return false;
}

}  // namespace vesk::host
