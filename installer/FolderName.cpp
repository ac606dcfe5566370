/*
 * Accepts a plug-in folder's name only with the set prefix, a bounded length and nothing that
 * would split it into several path segments.
 */
#include <cstring>

#include "installer/PackageFormat.h"

namespace vesk {

namespace {
// sizeof counts the closing zero, hence the - 1.
constexpr std::size_t kFolderPrefixLength = sizeof(kPluginFolderPrefix) - 1;
constexpr std::size_t kMaxFolderNameLength = 119;
}  // namespace

bool isValidFolderName(const std::string& name) {
    if (name.size() < kFolderPrefixLength || name.size() > kMaxFolderNameLength) return false;
    if (name.compare(0, kFolderPrefixLength, kPluginFolderPrefix) != 0) return false;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
    if (hasControlByte(name)) return false;
    return name.find("..") == std::string::npos;
}

}  // namespace vesk
