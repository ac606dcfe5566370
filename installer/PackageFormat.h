#pragma once
// The "VPK1" package: magic, entry count, then entries of path and data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

struct InstallFailure;

// The first four bytes of every package.
constexpr char kPackageMagic[] = "VPK1";
constexpr std::size_t kPackageMagicLength = sizeof kPackageMagic - 1;
// The magic and the 32-bit entry count.
constexpr std::size_t kPackageHeaderLength = 8;
constexpr std::uint32_t kMaxPackageEntries = 5000;
constexpr std::size_t kMaxEntryPathLength = 400;

struct PackageEntry {
    std::string path;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
};

// Every plug-in folder's name starts with this; the default name adds the display name.
constexpr char kPluginFolderPrefix[] = "Studio Vesk - VST - ";

// Plug-in folder names: kPluginFolderPrefix, 20..119 bytes, no "/", "\", ".." or control byte.
bool isValidFolderName(const std::string& name);
// Entry paths: relative, no "\", at most 400 bytes, no empty, "." or ".." segment, no control byte.
bool isSafeEntryPath(const std::string& path);
// True when text holds a byte below 0x20 or 0x7F: a NUL would cut the name the
// C library sees, and the others have no business in a file name.
bool hasControlByte(const std::string& text);
// Checks every entry of a package held in memory; on failure entries is empty
// and failure holds a package fault (notPackage, badEntryCount, truncated, unsafePath).
[[nodiscard]] bool parsePackage(const std::uint8_t* data, std::uint64_t size, std::vector<PackageEntry>& entries,
                                InstallFailure& failure);

}  // namespace vesk
