/*
 * Builds, checks and prints the index that accompanies a package. Writing and checking both get
 * their index from indexPackageAt and their bytes from encodePackageIndex, so a check can rebuild
 * an index and compare the two as whole byte strings. Index files are read through readIndexBytes
 * and then readPackageIndex, whose fault indexFaultText puts into words. No state is kept between
 * calls: a failure comes back as false with an error, or, from checkIndexFile, as lines added to
 * problems.
 */
#include "tools/publish/PackageIndexFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/Crypto.h"
#include "base/ReadRegularFile.h"
#include "installer/PackageIndex.h"
#include "installer/ReplaceFileDurably.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/PackageScan.h"

namespace vesk::publish {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// IndexFault grows. The return after it serves values outside the cases.
std::string indexFaultText(IndexFault fault) {
    switch (fault) {
        case IndexFault::none: return "no fault";
        case IndexFault::tooLarge: return "larger than the size the manifest names (or than any index the hub reads)";
        case IndexFault::notIndex: return std::string("not an index: no ") + kPackageIndexMagic + " header";
        case IndexFault::badBlockSize: return "a block size the hub does not take";
        case IndexFault::badEntryCount: return "an entry count the hub does not take";
        case IndexFault::truncated: return "cut short";
        case IndexFault::unsafePath: return "an unsafe entry path";
        case IndexFault::badLayout: return "an entry offset or length that is not where the package puts it";
        case IndexFault::trailingBytes: return "bytes after its last entry";
        case IndexFault::unreadable: return "not a regular file that can be read";
    }
    return "unknown fault";
}

// The bound passed is one above the maximum, so a file of exactly kMaxPackageIndexBytes stays
// below it. On failure bytes keeps its old content.
bool readIndexBytes(const std::string& path, std::string& bytes, std::string& error) {
    const FileContent content = readRegularFile(path, kMaxPackageIndexBytes + 1);
    if (!content.ok()) {
        error = content.failure == ReadFailure::missing ? "index file missing: " + path
                                                        : "cannot read the index file " + path;
        return false;
    }
    bytes = content.bytes;
    return true;
}

std::string fingerprintOf(const std::vector<std::uint8_t>& bytes) {
    return toHex(blake2b512(bytes.data(), bytes.size()));
}

}  // namespace

// Only one trailing slash is dropped, so "a/" and "a" get the same index name. The empty check
// comes first because back() on an empty string is undefined.
std::string indexPathFor(const std::string& packagePathOrUrl) {
    std::string path = packagePathOrUrl;
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path + kIndexFileSuffix;
}

bool writeIndexFile(const std::string& packagePath, std::uint64_t packageSize, const std::string& indexPath,
                    IndexInfo& index, std::string& error) {
    PackageIndex built;
    if (!indexPackageAt(packagePath, packageSize, kIndexBlockSize, built, error)) return false;
    const std::vector<std::uint8_t> bytes = encodePackageIndex(built);
    // Checked before anything is written, so an index too large for the hub leaves whatever is at
    // indexPath as it was.
    if (bytes.size() > kMaxPackageIndexBytes) {
        error = "its index would be " + std::to_string(bytes.size()) + " bytes; the hub reads at most " +
                std::to_string(kMaxPackageIndexBytes);
        return false;
    }
    // Written beside its name and renamed over it; the web server must read it.
    if (!replaceFileDurably(indexPath, std::string(bytes.begin(), bytes.end()), 0644, error)) {
        error = "cannot write " + indexPath + ": " + error;
        return false;
    }
    // Taken from the bytes in memory, not read back from disk, and set only once the file is in
    // place: after a failure the caller's index still has its old values.
    index.size = bytes.size();
    index.fingerprint = fingerprintOf(bytes);
    return true;
}

// Five fields separated by tabs, with no line end. The index url must be set by then, and
// writeIndexFile does not set it.
std::string indexLine(const PackageInfo& package) {
    return "index\t" + package.url + "\t" + package.index.url + "\t" + std::to_string(package.index.size) + "\t" +
           package.index.fingerprint;
}

void checkIndexFile(const std::string& indexPath, const IndexInfo& index, const std::string& packagePath,
                    std::uint64_t packageSize, const std::string& label, std::vector<std::string>& problems) {
    const std::string where = label + ": index " + index.url + ": ";
    std::string text, error;
    if (!readIndexBytes(indexPath, text, error)) {
        problems.push_back(where + error);
        return;
    }
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // At most one of these two is reported, since a file of another length would fail the
    // fingerprint as well. Neither ends the check: the content is still parsed and compared below.
    if (bytes.size() != index.size)
        problems.push_back(where + "the file holds " + std::to_string(bytes.size()) + " bytes, the manifest says " +
                           std::to_string(index.size));
    else if (fingerprintOf(bytes) != index.fingerprint)
        problems.push_back(where + "the fingerprint of the file differs from the manifest's");
    PackageIndex read;
    // Bounded by the general maximum and not by index.size, so a file whose size disagrees with
    // the manifest is still parsed and its own fault named.
    const IndexFault fault = readPackageIndex(bytes.data(), bytes.size(), kMaxPackageIndexBytes, read);
    if (fault != IndexFault::none) {
        problems.push_back(where + "the hub refuses it: " + indexFaultText(fault));
        return;
    }
    if (packagePath.empty()) return;
    PackageIndex rebuilt;
    // Rebuilt with the block size the file itself states. With kIndexBlockSize instead, an index
    // made with another block size the hub takes would be reported as stale.
    if (!indexPackageAt(packagePath, packageSize, read.blockSize, rebuilt, error)) {
        problems.push_back(where + "cannot index the package again: " + error);
        return;
    }
    if (encodePackageIndex(rebuilt) == bytes) return;
    // Name the first entry that differs, so the maker sees what went stale.
    std::string first = "its header";
    // The bytes are already known to differ; this loop only finds a name for the difference. It
    // compares the entries both lists have, so with 3 read and 4 rebuilt it looks at 3, and if
    // those agree the text stays "its header".
    for (std::size_t i = 0; i < read.entries.size() && i < rebuilt.entries.size(); ++i) {
        const IndexEntry& a = read.entries[i];
        const IndexEntry& b = rebuilt.entries[i];
        if (a.path != b.path || a.dataOffset != b.dataOffset || a.dataLength != b.dataLength || a.hash != b.hash ||
            a.blocks != b.blocks) {
            // Entries are numbered from 1 for the reader, and the path is the one the package
            // holds now.
            first = "entry " + std::to_string(i + 1) + " (" + b.path + ")";
            break;
        }
    }
    problems.push_back(where + "does not match the package: " + first +
                       " differs (the package or the index changed after it was written)");
}

bool looksLikeIndexFile(const std::string& path) {
    // Never waits on a FIFO or a device: only a regular file is looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    char magic[4] = {};
    // The order matters: read is reached only once fstat has shown a regular file. A file of fewer
    // than four bytes gives a short read and so answers false.
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ::read(fd, magic, sizeof magic) == static_cast<ssize_t>(sizeof magic);
    ::close(fd);
    return read && std::memcmp(magic, kPackageIndexMagic, sizeof magic) == 0;
}

// Nothing is printed until the whole index has been accepted, so a refused one yields an error and
// no partial table.
bool printIndexFile(const std::string& path, std::string& error) {
    std::string text;
    if (!readIndexBytes(path, text, error)) return false;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    PackageIndex index;
    const IndexFault fault = readPackageIndex(bytes.data(), bytes.size(), kMaxPackageIndexBytes, index);
    if (fault != IndexFault::none) {
        error = "the hub refuses this index: " + indexFaultText(fault);
        return false;
    }
    // The widths 12, 12, 6 and 16 are repeated in the row format below and must change together. A
    // row shows the first 16 hex digits of the hash, which is 8 bytes of it.
    std::printf("%12s  %12s  %6s  %-16s  %s\n", "offset", "length", "blocks", "hash", "path");
    for (const IndexEntry& entry : index.entries)
        std::printf("%12" PRIu64 "  %12" PRIu64 "  %6zu  %-16s  %s\n", entry.dataOffset, entry.dataLength,
                    entry.blocks.size(), toHex(entry.hash).substr(0, 16).c_str(), printableText(entry.path).c_str());
    std::printf("index of %zu entr%s, %zu bytes, block size %" PRIu32 "\npackage size %" PRIu64 "\nfingerprint %s\n",
                index.entries.size(), index.entries.size() == 1 ? "y" : "ies", bytes.size(), index.blockSize,
                index.packageSize, fingerprintOf(bytes).c_str());
    return true;
}

}  // namespace vesk::publish
