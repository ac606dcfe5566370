#include "tools/host/HubFolders.h"

#include <unistd.h>

namespace vesk::host {

namespace {

std::string normalised(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = '/';
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string parentOf(const std::string& folder) {
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

std::string lastOf(const std::string& folder) {
    const std::size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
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
    const std::string folder = parentOf(library);
    if (lastOf(folder) == "MacOS" && lastOf(parentOf(folder)) == "Contents") return parentOf(folder) + "/Resources";
    std::string current = folder;
    for (int attempt = 0; attempt < 4 && !current.empty(); ++attempt) {
        if (readable(current + "/plugin.json")) return current;
        const std::string up = parentOf(current);
        if (up == current) break;
        current = up;
    }
    if (lastOf(folder) == "VST") return parentOf(folder);
    return folder;
}

std::string workTreeAround(const std::string& folder) {
    std::string current = normalised(folder);
    while (!current.empty()) {
        if (access((current + "/.git").c_str(), F_OK) == 0) return current;
        const std::string up = parentOf(current);
        if (up == current) break;
        current = up;
    }
    return "";
}

}  // namespace vesk::host
