#pragma once
// Writing packages in memory, beside the reader that checks them: the header,
// each entry's header, raw bytes, and whole packages of given files. The
// publisher streams large packages to a file with the same two headers.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

// One file of a package built in memory.
struct PackageFile {
    std::string path;      // relative, "/" between segments
    std::string contents;  // any bytes
};

// A package holding files in the given order. Paths are written as given,
// unchecked, so tests can build packages the hub must refuse.
std::vector<std::uint8_t> buildPackage(const std::vector<PackageFile>& files);

// Building blocks for packages of any shape: the 8-byte header with an entry
// count, an entry's header (path length, path, data length), raw bytes.
void appendPackageHeader(std::vector<std::uint8_t>& out, std::uint32_t entryCount);
void appendEntryHeader(std::vector<std::uint8_t>& out, const std::string& path, std::uint64_t dataLength);
void appendBytes(std::vector<std::uint8_t>& out, const std::string& bytes);

// The fingerprint of bytes held in memory: 128 lower-case hex digits.
std::string packageFingerprint(const std::vector<std::uint8_t>& bytes);

}  // namespace vesk
