#include <cstring>

#include "installer/PackageFormat.h"

namespace vesk {

namespace {
constexpr char kFolderPrefix[] = "Studio Vesk - VST - ";
constexpr std::size_t kFolderPrefixLength = sizeof(kFolderPrefix) - 1;
constexpr std::size_t kMaxFolderNameLength = 119;
}  // namespace

bool isValidFolderName(const std::string& name) {
    if (name.size() < kFolderPrefixLength || name.size() > kMaxFolderNameLength) return false;
    if (name.compare(0, kFolderPrefixLength, kFolderPrefix) != 0) return false;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
    if (hasControlByte(name)) return false;
    return name.find("..") == std::string::npos;
}

}  // namespace vesk
