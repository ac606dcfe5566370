#pragma once
// The "VPI1" package index: where each entry's data lies in its package and
// the hash of that data, as a whole and, for a long entry, block by block, so
// that an update can tell the bytes it already holds from those it must
// fetch, and check each piece as it arrives.
//
// Layout, integers little-endian, nothing between or after the fields:
//   magic          "VPI1"
//   block size     32 bits: a power of two from 4096 to 16 MiB (the publisher writes 1 MiB)
//   package size   64 bits: the package's exact length
//   entry count    32 bits: 1 to kMaxPackageEntries, as in the package
//   then per entry, in package order:
//     path length  16 bits, then the path (isSafeEntryPath)
//     data offset  64 bits: where the entry's data starts in the package
//     data length  64 bits
//     hash         64 bytes: BLAKE2b-512 of the entry's data
//     block hashes only for an entry longer than the block size: 64 bytes
//                  (BLAKE2b-512) for each block of the data, the last one
//                  possibly shorter
//
// Contract:
// - An index read is checked field by field against the package layout
//   (installer/PackageReader.h): the first entry's data starts right after the
//   package header and its own entry header, each next entry's right after the
//   previous data and its own header, and the last entry's data ends exactly at
//   the package size. So an index that reads gives, for every byte of the
//   package, which entry (or entry header) it belongs to.
// - An index is never read past kMaxPackageIndexBytes, nor past the size the
//   caller expects: a larger one is refused before any of it is looked at.
// - Hashes are BLAKE2b-512 (base/Crypto.h) of exactly the bytes they cover.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "installer/PackageReader.h"

namespace vesk {

constexpr char kPackageIndexMagic[] = "VPI1";
// The block size the publisher writes.
constexpr std::uint32_t kIndexBlockSize = 1048576;
constexpr std::uint32_t kMinIndexBlockSize = 4096;
constexpr std::uint32_t kMaxIndexBlockSize = 16777216;
// Room for the largest package header set (5000 entries of 400-byte paths)
// and block hashes of tens of GiB of data: far more than any real index.
constexpr std::uint64_t kMaxPackageIndexBytes = 8388608;

struct IndexEntry {
    std::string path;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
    Digest512 hash{};
    // One per block when dataLength is above the block size, else none.
    std::vector<Digest512> blocks;
};

struct PackageIndex {
    std::uint32_t blockSize = kIndexBlockSize;
    std::uint64_t packageSize = 0;
    std::vector<IndexEntry> entries;
};

enum class IndexFault {
    none,
    tooLarge,       // over the caller's limit or kMaxPackageIndexBytes
    notIndex,       // too short for a header, or no magic
    badBlockSize,   // not a power of two from kMinIndexBlockSize to kMaxIndexBlockSize
    badEntryCount,  // 0 or more than kMaxPackageEntries
    truncated,      // a field runs past the end of the index
    unsafePath,     // an entry path isSafeEntryPath refuses
    badLayout,      // an offset or length that is not where the package puts it
    trailingBytes,  // bytes after the last entry
    unreadable,     // the file cannot be read (readIndexFile only)
};

// How many block hashes an entry of this length carries.
std::uint64_t indexBlockCount(std::uint64_t dataLength, std::uint32_t blockSize);
// Where block number block of an entry starts in the package, and its length.
std::uint64_t indexBlockOffset(const IndexEntry& entry, std::uint32_t blockSize, std::uint64_t block);
std::uint64_t indexBlockLength(const IndexEntry& entry, std::uint32_t blockSize, std::uint64_t block);

// The index's bytes. The caller gives a consistent index (as readPackageIndex
// or indexPackage make); nothing is checked here.
std::vector<std::uint8_t> encodePackageIndex(const PackageIndex& index);

// Reads and checks an index held in memory. limit: the most the caller takes
// (the size its catalogue names), itself capped at kMaxPackageIndexBytes. On
// failure index is empty and the fault says why.
[[nodiscard]] IndexFault readPackageIndex(const std::uint8_t* data, std::uint64_t size, std::uint64_t limit,
                                          PackageIndex& index);
// The same for a file: read only as a regular file of at most limit bytes.
[[nodiscard]] IndexFault readIndexFile(const std::string& path, std::uint64_t limit, PackageIndex& index);

// Builds the index of a package read from source, whose length is
// packageSize, hashing each entry's data piece by piece as it streams past.
// False when the package does not read as one: fault then says how, as
// PackageReader does; bytes after the last entry, which no index can place,
// fail as notPackage.
[[nodiscard]] bool indexPackage(PackageSource& source, std::uint64_t packageSize, std::uint32_t blockSize,
                                PackageIndex& index, PackageFault& fault);

// The name the publisher gives the index of a package: the package's name
// (for a chunked package, its folder's) followed by this.
constexpr char kIndexFileSuffix[] = ".vpi";

}  // namespace vesk
