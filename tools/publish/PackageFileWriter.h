#pragma once
// Streaming packages to a file (vesk-publish pack) with their size and
// BLAKE2b-512 fingerprint; the headers are written as installer/PackageWriter.h
// writes them.
#include <sys/types.h>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "installer/PackageWriter.h"

namespace vesk::publish {

// Set by the signal handler when the maker interrupts (Ctrl-C, SIGTERM):
// writers stop with an error at their next piece, and their failure paths
// remove what was written. Holds the signal number.
extern volatile std::sig_atomic_t writingInterrupted;

// What the catalogue needs to know about a package.
struct PackageSummary {
    std::uint64_t size = 0;
    std::string fingerprint;  // 128 lower-case hex digits
};

// Size and fingerprint of a package file, read in 1 MiB pieces.
[[nodiscard]] bool summarizePackageFile(const std::string& path, PackageSummary& summary, std::string& error);

// Streams a package to a file, computing its fingerprint on the way. Usage:
// open, then for each entry either addFile, or beginEntry followed by exactly
// dataLength bytes of write, then finish. Every failure removes the package
// file, as does a writer that goes away unfinished.
class PackageWriter {
public:
    PackageWriter() = default;
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // Creates (or truncates) the package file and writes the header.
    [[nodiscard]] bool open(const std::string& path, std::uint32_t entryCount, std::string& error);
    // Starts the next entry. The path must fit 16 bits of length; it is not otherwise checked.
    [[nodiscard]] bool beginEntry(const std::string& path, std::uint64_t dataLength, std::string& error);
    // Data of the current entry.
    [[nodiscard]] bool write(const void* data, std::size_t length, std::string& error);
    // One entry holding the whole of a regular file, streamed in 1 MiB pieces.
    [[nodiscard]] bool addFile(const std::string& path, const std::string& sourcePath, std::string& error);
    // Checks every entry was written whole, closes the file and fills summary.
    [[nodiscard]] bool finish(PackageSummary& summary, std::string& error);

private:
    [[nodiscard]] bool put(const void* data, std::size_t length, std::string& error);
    void discard();

    std::FILE* file_ = nullptr;
    std::string path_;
    Blake2bStream hash_;
    std::uint64_t size_ = 0;
    std::uint32_t entriesLeft_ = 0;
    std::uint64_t dataLeft_ = 0;
    std::vector<std::uint8_t> buffer_;
    dev_t device_ = 0;  // identity of the package file, so it is never packed into itself
    ino_t inode_ = 0;
};

// The regular files below folder as sorted relative paths ("/" between
// segments, byte-wise order). Refuses symbolic links and special files, which
// a package cannot carry; empty folders are reported in emptyFolders.
[[nodiscard]] bool listPackageFiles(const std::string& folder, std::vector<std::string>& relativePaths,
                                    std::vector<std::string>& emptyFolders, std::string& error);

// The bytes of the files a folder's package will carry (0 when it cannot be listed).
std::uint64_t packageFileBytes(const std::string& folder);

// Packs a plug-in folder into packagePath, refusing what the hub would refuse
// (no files, more than 5000, unsafe or over-long paths). Folders left empty,
// which a package cannot carry, are listed in emptyFolders when it is given.
[[nodiscard]] bool packFolder(const std::string& folder, const std::string& packagePath, PackageSummary& summary,
                              std::string& error, std::vector<std::string>* emptyFolders = nullptr);

}  // namespace vesk::publish
