/*
 * Works out which folder the hub runs from and keeps the answer for the whole process. A folder
 * named by the environment wins; otherwise the path of the loaded library is looked up and the
 * folders above it are searched for plugin.json. The result then passes through a step that puts a
 * folder left under its retired name back in place, before it is stored once for every caller.
 */
#include "hub/HubFolder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/ReadRegularFile.h"
#include "hub/InstalledPlugins.h"
#include "installer/StagingSwap.h"

namespace vesk {

// "/media/x//" becomes "/media/x"; a lone "/" stays, so the root does not turn into an empty path.
std::string normaliseFolder(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = '/';
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

namespace {

// Any function of the hub's own code serves as the address to look up.
void libraryAnchor() {}

// The hub's folder is known by its plugin.json: a regular file, whatever its
// size. A FIFO under that name must not hold up the search (nor a link, a
// folder or a device count).
bool holdsPluginJson(const std::string& folder) {
    const ReadFailure failure = readRegularFile(folder + "/plugin.json", kLargestPluginJson).failure;
    return failure == ReadFailure::none || failure == ReadFailure::tooLarge;
}

}  // namespace

// Empty when the file cannot be opened, no mapping holds the anchor, or the one that does has no
// path.
std::string libraryPathFromMaps(const std::string& mapsPath, std::uintptr_t anchor) {
    FILE* maps = std::fopen(mapsPath.c_str(), "r");
    if (maps == nullptr) return "";
    std::string path;
    char line[4608];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[8] = {0};
        int pathPosition = 0;
        // %n is not counted in the result, so 3 means both addresses and the permissions were
        // read. The path is taken by its position because it may contain spaces, where %s would
        // stop.
        int converted = std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end, permissions, &pathPosition);
        if (converted < 3 || pathPosition < 1) continue;
        // The end address is exclusive: it already belongs to whatever is mapped next.
        if (!(start <= anchor && anchor < end)) continue;
        path = line + pathPosition;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        // Linux adds this to the path of a mapped file that has since been unlinked; the size test
        // keeps the subtraction below from wrapping on shorter paths.
        const std::string deleted = " (deleted)";
        if (path.size() >= 10 && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.erase(path.size() - deleted.size());
        break;
    }
    std::fclose(maps);
    return path;
}

std::string ownLibraryPath() {
    auto anchor = reinterpret_cast<std::uintptr_t>(&libraryAnchor);
    std::string path = libraryPathFromMaps("/proc/self/maps", anchor);
    if (!path.empty()) return path;

    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryAnchor), &info) == 0 || info.dli_fname == nullptr) return "";
    path = info.dli_fname;
    // dladdr may give the name as it was passed to the loader; if getcwd fails, the relative path
    // is returned unchanged.
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
    }
    return path;
}

std::string findHubFolderFrom(const char* environmentValue, const std::string& libraryPath) {
    if (environmentValue != nullptr && *environmentValue != '\0') return normaliseFolder(environmentValue);

    std::string library = normaliseFolder(libraryPath);
    if (library.empty()) return "";
    std::string dir = parentFolder(library);

    // In a macOS bundle, "X/Contents/MacOS/lib" gives "X/Contents/Resources", without looking for
    // plugin.json.
    if (lastComponent(dir) == "MacOS" && lastComponent(parentFolder(dir)) == "Contents")
        return parentFolder(dir) + "/Resources";

    std::string current = dir;
    // Looks in the library's own folder and at most three above it; the nearest match wins.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (current.empty()) break;
        if (holdsPluginJson(current)) return current;
        std::string up = parentFolder(current);
        if (up == current) break;
        current = up;
    }
    // With no plugin.json found, the layout decides: "/p/Hub/VST/lib.so" gives "/p/Hub", any other
    // path the library's own folder.
    if (lastComponent(dir) == "VST") return parentFolder(dir);
    return dir;
}

std::string findHubFolder() {
    const char* environmentValue = std::getenv("MPC_PLUGIN_FOLDER");
    if (environmentValue != nullptr && *environmentValue != '\0') return findHubFolderFrom(environmentValue, "");
    return findHubFolderFrom(nullptr, ownLibraryPath());
}

// For "/p/Hub.old" the plug-in folder's name is "Hub". The new path is returned only once the
// restore has succeeded; until then the folder in use is still the retired one.
std::string reclaimRetiredFolder(const std::string& folder) {
    static const std::string kRetired = ".old";
    const std::string name = lastComponent(folder);
    if (name.size() <= kRetired.size() || name.compare(name.size() - kRetired.size(), kRetired.size(), kRetired) != 0)
        return folder;
    const InstallFolders folders = installFolders(parentFolder(folder), name.substr(0, name.size() - kRetired.size()));
    if (folders.retired != folder || !restoreRetired(folders)) return folder;
    return folders.plugin;
}

const std::string& processHubFolder() {
    static std::once_flag once;
    // Never destroyed: a worker an exit could not stop in time may still read it.
    static std::string& folder = *new std::string();
    // Later changes to the environment go unnoticed; nothing here writes the string again, so
    // callers may read the reference without a lock.
    std::call_once(once, [] { folder = reclaimRetiredFolder(findHubFolder()); });
    return folder;
}

}  // namespace vesk
