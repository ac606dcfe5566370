#pragma once
// Reading a package the way the hub's installer does, entry by entry, from a
// package file or from a folder of its chunk files 0, 1, 2 ... read as one
// stream; for `list` and for verifying what a catalogue tree carries.
#include <cstdint>
#include <functional>
#include <string>

#include "installer/PackageIndex.h"
#include "tools/publish/PackageFileWriter.h"

namespace vesk::publish {

struct ScannedEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string head;    // the first 64 KiB of the data at most
    std::string whole;   // all of the data, for ELF files when asked for (see scanPackage)
    std::string secret;  // what secret the data holds anywhere (SecretScan.h), or empty
};

struct ScanResult {
    std::uint64_t entries = 0;
    std::uint64_t trailingBytes = 0;  // after the last entry; the hub ignores them
    PackageSummary summary;           // size and fingerprint of every byte read
};

// Calls visit for each entry in file order. With keepWholeElf, an entry whose
// data starts like an ELF file (and is at most kMaxWholeElfBytes) arrives whole. False
// with error, naming the entry, when the package is not one the hub installs.
[[nodiscard]] bool scanPackage(const std::string& path, bool keepWholeElf,
                               const std::function<void(const ScannedEntry&)>& visit, ScanResult& result,
                               std::string& error);

// The index (installer/PackageIndex.h) of the package at path, a file or a
// chunk folder as above, of exactly size bytes. False with error when it is
// not a package the hub installs, or holds another number of bytes.
[[nodiscard]] bool indexPackageAt(const std::string& path, std::uint64_t size, std::uint32_t blockSize,
                                  PackageIndex& index, std::string& error);

}  // namespace vesk::publish
