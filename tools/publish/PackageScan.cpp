/*
 * Reads a package, from one file or from a folder of chunks, as a single stream that is hashed on
 * the way. PackageStream supplies the bytes; in scanPackage, PackageReader takes the entry headers
 * from it and scanPackage itself takes the data between them, so an entry's data must be used up
 * before nextEntry is called again. What follows the last entry is read too, so that size and
 * fingerprint cover the whole package. indexPackageAt hands the same kind of stream to
 * indexPackage and then checks that it has ended.
 */
#include "tools/publish/PackageScan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "installer/ElfFile.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "installer/PackageReader.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/PackageChunks.h"
#include "tools/publish/ReleaseChecks.h"
#include "tools/publish/SecretScan.h"

namespace vesk::publish {

namespace {

constexpr std::size_t kIoBufferSize = 1048576;

// A package file, or chunk files 0, 1, ... of a folder, read as one stream
// that hashes every byte it hands out.
class PackageStream : public PackageSource {
public:
    // The early returns in scanPackage and indexPackageAt rely on this to close the file.
    ~PackageStream() { close(); }

    // Meant to be called once per object, as folder_ and next_ are not reset. For a folder,
    // nextFile opens chunk 0 because next_ starts at 0.
    bool open(const std::string& path, std::string& error) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            folder_ = path;
            return countChunks(error) && nextFile(error);
        }
        return openFile(path, error);
    }

    // Reads exactly length bytes unless the stream ends; answers how many.
    std::size_t read(void* data, std::size_t length) override {
        // One request may span chunks: with 10 bytes left in chunk 0 and 64 wanted, the first pass
        // yields 10, chunk 1 is opened, and the second pass asks for 54 to be put at offset 10.
        std::size_t done = 0;
        while (done < length && file_) {
            const std::size_t got = std::fread(static_cast<char*>(data) + done, 1, length - done, file_);
            done += got;
            if (done < length) {
                if (std::ferror(file_)) {
                    failed_ = true;
                    close();
                    break;
                }
                if (!nextFile(error_)) close();
            }
        }
        // Only bytes handed out are hashed, and chunk borders leave no trace, so a chunked package
        // gets the same fingerprint as the same bytes in one file.
        hash_.update(data, done);
        size_ += done;
        return done;
    }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    std::uint64_t size() const { return size_; }
    // Covers what has been read so far, so it belongs after the last read.
    std::string fingerprint() { return toHex(hash_.finish()); }

private:
    // Chunk files 0 .. n-1, every one there: a gap is named by its number,
    // not found later as a package that ends early.
    bool countChunks(std::string& error) {
        std::vector<std::string> names;
        if (!listFolder(folder_, names)) {
            error = "cannot read the folder " + folder_ + ": " + std::strerror(errno);
            return false;
        }
        std::set<std::uint64_t> numbers;
        for (const std::string& name : names) {
            // Nineteen digits at most always fit 64 bits, so stoull cannot throw. "0" counts as a
            // chunk but "007" is skipped, which leaves one spelling for each number.
            if (name.empty() || name.size() > 19 || name.find_first_not_of("0123456789") != std::string::npos ||
                (name.size() > 1 && name[0] == '0'))
                continue;
            numbers.insert(std::stoull(name));
        }
        if (numbers.empty()) {
            error = "not a chunk folder: no chunk files 0, 1, 2 ... in it";
            return false;
        }
        const std::uint64_t last = *numbers.rbegin();
        std::string missing;
        std::size_t missingCount = 0;
        // For chunks 0, 2 and 5 this gathers "1, 3, 4". It stops at ten gaps, so a folder holding
        // just one chunk with a huge number costs neither a long loop nor a long message.
        for (std::uint64_t i = 0; i <= last && missingCount < 10; ++i) {
            if (numbers.count(i)) continue;
            missing += (missing.empty() ? "" : ", ") + std::to_string(i);
            ++missingCount;
        }
        if (!missing.empty()) {
            error = "chunk" + std::string(missingCount > 1 ? "s " : " ") + missing +
                    " missing (the last chunk there is " + std::to_string(last) + ")";
            return false;
        }
        chunks_ = last + 1;
        return true;
    }

    bool openFile(const std::string& path, std::string& error) {
        int fd = -1;
        std::uint64_t size = 0;
        if (!openRegularFile(path, fd, size, error)) {
            failed_ = true;
            return false;
        }
        // Once fdopen succeeds, fclose also closes the descriptor; if it fails, the descriptor is
        // still ours to close. The error text is built first because close may change errno.
        file_ = ::fdopen(fd, "rb");
        if (!file_) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            failed_ = true;
            return false;
        }
        return true;
    }

    // Running out of chunks answers false without setting failed_, while a chunk that cannot be
    // opened sets it through openFile. That is how callers tell the end of the package from a
    // failure.
    bool nextFile(std::string& error) {
        if (folder_.empty() || next_ >= chunks_) return false;
        close();
        return openFile(chunkPath(folder_, next_++), error);
    }
    // Clearing file_ ends the loop in read and makes a second close, such as the destructor's, do
    // nothing.
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

    std::FILE* file_ = nullptr;
    std::string folder_;
    // next_ is the chunk to open next, so the open one is next_ - 1. Both counts stay 0 for a
    // package in one file.
    std::uint64_t chunks_ = 0, next_ = 0, size_ = 0;
    bool failed_ = false;
    std::string error_;
    Blake2bStream hash_;
};

}  // namespace

// Entries are visited as they are read, so visit may have run for earlier entries when a later one
// makes this return false. The summary is filled only on success.
bool scanPackage(const std::string& path, bool keepWholeElf, const std::function<void(const ScannedEntry&)>& visit,
                 ScanResult& result, std::string& error) {
    result = ScanResult();
    PackageStream stream;
    if (!stream.open(path, error)) return false;
    // No length is known beforehand: the end of the stream tells.
    PackageReader reader(stream, UINT64_MAX);
    const std::uint64_t count = reader.begin() ? reader.entryCount() : 0;
    if (reader.fault() == PackageFault::notPackage) {
        error = std::string(stream.size() < kPackageMagicLength ? "not a package: shorter than the "
                                                                : "not a package: no ") +
                kPackageMagic + " header";
        return false;
    }
    if (reader.fault() == PackageFault::badEntryCount) {
        error = "bad package: " + std::to_string(reader.entryCount()) + " entries";
        return false;
    }
    std::vector<char> buffer(kIoBufferSize);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string where = "entry " + std::to_string(i + 1) + " of " + std::to_string(count);
        ScannedEntry entry;
        if (!reader.nextEntry(entry.path, entry.size)) {
            error = reader.fault() == PackageFault::unsafePath
                        ? "unsafe path in package at " + where + ": " + entry.path
                    : stream.failed() ? stream.error()
                                      : "truncated package at " + where;
            return false;
        }
        std::uint64_t left = entry.size;
        bool keepWhole = false;
        SecretScanner secrets;
        while (left > 0) {
            // An entry of 2,500,000 bytes arrives as pieces of 1,048,576, 1,048,576 and 402,848.
            // An empty entry skips the loop and is visited with head and whole empty.
            const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
            const std::size_t got = stream.read(buffer.data(), want);
            if (got != want) {
                error = stream.failed() ? stream.error() : "truncated package in " + entry.path;
                return false;
            }
            if (entry.head.size() < kSampleBytes)
                entry.head.append(buffer.data(), std::min(got, kSampleBytes - entry.head.size()));
            // True for the first piece only, as left shrinks afterwards. It must follow the
            // filling of head, which the ELF test reads, and come before the append, so that whole
            // misses nothing.
            if (left == entry.size)
                keepWhole = keepWholeElf && entry.size <= kMaxWholeElfBytes &&
                            elf::looksLikeElf(entry.head.data(), entry.head.size());
            if (keepWhole) entry.whole.append(buffer.data(), got);
            secrets.feed(buffer.data(), got);
            left -= got;
        }
        entry.secret = secrets.finish();
        visit(entry);
        ++result.entries;
    }
    // Reads on to the end so that trailing bytes are counted and hashed as well. A read of 0 can
    // also mean a failure, hence the check after the loop.
    std::size_t got;
    while ((got = stream.read(buffer.data(), buffer.size())) > 0) result.trailingBytes += got;
    if (stream.failed()) {
        error = stream.error().empty() ? "cannot read all of " + path : stream.error();
        return false;
    }
    result.summary.size = stream.size();
    result.summary.fingerprint = stream.fingerprint();
    return true;
}

bool indexPackageAt(const std::string& path, std::uint64_t size, std::uint32_t blockSize, PackageIndex& index,
                    std::string& error) {
    PackageStream stream;
    if (!stream.open(path, error)) return false;
    PackageFault fault = PackageFault::none;
    const bool built = indexPackage(stream, size, blockSize, index, fault);
    // Asked before built, because a read failure would otherwise be reported as a package that
    // ends early.
    if (stream.failed()) {
        error = stream.error().empty() ? "cannot read all of " + path : stream.error();
        return false;
    }
    if (!built) {
        error = fault == PackageFault::unsafePath      ? "an unsafe path in the package"
                : fault == PackageFault::badEntryCount ? "bad package: an entry count the hub refuses"
                : fault == PackageFault::truncated     ? "the package ends before " + std::to_string(size) + " bytes"
                                                       : "no VPK1 header, or bytes after the last entry";
        return false;
    }
    // Tries for one byte past the given size. At the end of a chunk, read moves on to the next, so
    // a surplus chunk file with data is noticed too.
    char extra = 0;
    if (stream.read(&extra, 1) != 0) {
        error = "the package holds more than " + std::to_string(size) + " bytes";
        return false;
    }
    return true;
}

}  // namespace vesk::publish
