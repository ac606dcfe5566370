#include "installer/FileHelpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/StopSignal.h"

namespace vesk {

bool isDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// Each prefix of path ending before a "/" at from or later, and the whole path.
bool makeFoldersFrom(const std::string& path, std::size_t from) {
    for (std::size_t i = from; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (isDirectory(prefix)) continue;
        if (::mkdir(prefix.c_str(), 0777) != 0 && !isDirectory(prefix)) return false;
    }
    return true;
}

}  // namespace

// A lone leading "/" is never a prefix.
bool makeFolders(const std::string& path) { return makeFoldersFrom(path, 1); }

bool makeFoldersBelow(const std::string& base, const std::string& path) {
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') return false;
    if (!isDirectory(base)) return false;
    return makeFoldersFrom(path, base.size() + 1);
}

bool listFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return false;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    return true;
}

void removeTree(const std::string& path) { (void)removeTree(path, nullptr); }

bool removeTree(const std::string& path, const StopSignal* stop) {
    if (stopRequested(stop)) return false;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return true;
    if (!S_ISDIR(info.st_mode)) {
        // Files and links of every kind go as themselves; a link's target is never entered.
        ::unlink(path.c_str());
        return true;
    }
    std::vector<std::string> names;
    (void)listFolder(path, names);
    for (const std::string& name : names)
        if (!removeTree(path + "/" + name, stop)) return false;
    ::rmdir(path.c_str());
    return true;
}

namespace {

void visitBelow(const std::string& folder, const std::string& prefix, const TreeVisit& visit) {
    std::vector<std::string> names;
    if (!listFolder(folder, names)) return;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
            visitBelow(path, prefix + name + "/", visit);
        else
            visit(path, prefix + name, info);
    }
}

}  // namespace

void visitTree(const std::string& folder, const TreeVisit& visit) { visitBelow(folder, "", visit); }

}  // namespace vesk
