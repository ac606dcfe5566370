#include "tools/host/HubFolders.h"

#include <unistd.h>

#include "base/Paths.h"

namespace vesk::host {

namespace {

std::string normalised(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = '/';
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

// The same search the hub makes: a bundle's Resources, else the nearest of
// four folders upwards that holds plugin.json, else the library's folder (or
// the one above a "VST" folder).
std::string hubFolderFor(const char* environmentValue, const std::string& libraryPath) {
    if (environmentValue != nullptr && *environmentValue != '\0') return normalised(environmentValue);
    const std::string library = normalised(libraryPath);
    if (library.empty()) return "";
    const std::string folder = parentFolder(library);
    if (lastComponent(folder) == "MacOS" && lastComponent(parentFolder(folder)) == "Contents")
        return parentFolder(folder) + "/Resources";
    std::string current = folder;
    for (int attempt = 0; attempt < 4 && !current.empty(); ++attempt) {
        if (readable(current + "/plugin.json")) return current;
        const std::string up = parentFolder(current);
        if (up == current) break;
        current = up;
    }
    if (lastComponent(folder) == "VST") return parentFolder(folder);
    return folder;
}

std::string workTreeAround(const std::string& folder) {
    std::string current = normalised(folder);
    while (!current.empty()) {
        if (access((current + "/.git").c_str(), F_OK) == 0) return current;
        const std::string up = parentFolder(current);
        if (up == current) break;
        current = up;
    }
    return "";
}

}  // namespace vesk::host
