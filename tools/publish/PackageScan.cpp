#include "tools/publish/PackageScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "installer/PackageReader.h"
#include "tools/elf/ElfFile.h"
#include "tools/publish/PackageChunks.h"
#include "tools/publish/ReleaseChecks.h"

namespace vesk::publish {

namespace {

constexpr std::size_t kIoBufferSize = 1048576;
constexpr std::uint64_t kMaxWholeEntry = 536870912;

// A package file, or chunk files 0, 1, ... of a folder, read as one stream
// that hashes every byte it hands out.
class PackageStream : public PackageSource {
public:
    ~PackageStream() { close(); }

    bool open(const std::string& path, std::string& error) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) {
            error = "cannot read " + path;
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            folder_ = path;
            for (std::uint64_t i = 0;; ++i) {
                struct stat chunk;
                if (::stat(chunkPath(path, i).c_str(), &chunk) != 0 || !S_ISREG(chunk.st_mode)) break;
                ++chunks_;
            }
            if (chunks_ == 0) {
                error = path + " holds no chunk file 0";
                return false;
            }
            return nextFile(error);
        }
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) {
            error = "cannot read " + path;
            return false;
        }
        return true;
    }

    // Reads exactly length bytes unless the stream ends; answers how many.
    std::size_t read(void* data, std::size_t length) override {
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
                std::string ignored;
                if (!nextFile(ignored)) close();
            }
        }
        hash_.update(data, done);
        size_ += done;
        return done;
    }

    bool failed() const { return failed_; }
    std::uint64_t size() const { return size_; }
    std::string fingerprint() { return toHex(hash_.finish()); }

private:
    bool nextFile(std::string& error) {
        if (folder_.empty() || next_ >= chunks_) return false;
        close();
        const std::string path = chunkPath(folder_, next_++);
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) {
            error = "cannot read " + path;
            failed_ = true;
            return false;
        }
        return true;
    }
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

    std::FILE* file_ = nullptr;
    std::string folder_;
    std::uint64_t chunks_ = 0, next_ = 0, size_ = 0;
    bool failed_ = false;
    Blake2bStream hash_;
};

}  // namespace

bool scanPackage(const std::string& path, bool keepWholeElf, const std::function<void(const ScannedEntry&)>& visit,
                 ScanResult& result, std::string& error) {
    result = ScanResult();
    PackageStream stream;
    if (!stream.open(path, error)) return false;
    // No length is known beforehand: the end of the stream tells.
    PackageReader reader(stream, UINT64_MAX);
    const std::uint64_t count = reader.begin() ? reader.entryCount() : 0;
    if (reader.fault() == PackageFault::notPackage) {
        error = "not a Vesk package";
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
                        : "truncated package at " + where;
            return false;
        }
        std::uint64_t left = entry.size;
        bool keepWhole = false;
        while (left > 0) {
            const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
            const std::size_t got = stream.read(buffer.data(), want);
            if (got != want) {
                error = "truncated package in " + entry.path;
                return false;
            }
            if (entry.head.size() < kSampleBytes)
                entry.head.append(buffer.data(), std::min(got, kSampleBytes - entry.head.size()));
            if (left == entry.size)
                keepWhole = keepWholeElf && entry.size <= kMaxWholeEntry &&
                            elf::looksLikeElf(entry.head.data(), entry.head.size());
            if (keepWhole) entry.whole.append(buffer.data(), got);
            left -= got;
        }
        visit(entry);
        ++result.entries;
    }
    std::size_t got;
    while ((got = stream.read(buffer.data(), buffer.size())) > 0) result.trailingBytes += got;
    if (stream.failed()) {
        error = "cannot read all of " + path;
        return false;
    }
    result.summary.size = stream.size();
    result.summary.fingerprint = stream.fingerprint();
    return true;
}

}  // namespace vesk::publish
