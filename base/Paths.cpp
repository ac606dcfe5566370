/*
 * Cuts paths at their last "/" by text alone, without looking at the drive.
 */
#include "base/Paths.h"

namespace vesk {

std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // "/usr" gives "/", "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string parentFolderOrWorking(const std::string& path) {
    const std::string parent = parentFolder(path);
    return parent.empty() ? "." : parent;
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A path ending in "/" gives an empty text.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vesk
