#pragma once
// Reading a package entry by entry from whatever holds its bytes: memory, a
// file, or a publisher's chunk files read as one stream. Both install paths
// and vesk-publish read through this one reader, so they accept and refuse
// exactly the same packages, for the same reason.
//
// Layout, integers little-endian: the magic "VPK1", the entry count (32 bits,
// 1 to kMaxPackageEntries), then per entry the path length (16 bits), the
// path, the data length (64 bits) and the data. Bytes after the last entry
// are not read.
//
// Usage: begin(), then entryCount() times nextEntry() and, before the next
// call, exactly dataLength bytes read or skipped from the source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vesk {

// Where a package's bytes come from.
class PackageSource {
public:
    virtual ~PackageSource() = default;
    // Reads up to length bytes; fewer only at the end or on a failure.
    virtual std::size_t read(void* data, std::size_t length) = 0;
    // Passes over length bytes; false when fewer were there.
    [[nodiscard]] virtual bool skip(std::uint64_t length);
};

// A package held whole in memory; skipping costs nothing.
class MemorySource : public PackageSource {
public:
    MemorySource(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
    std::size_t read(void* data, std::size_t length) override;
    [[nodiscard]] bool skip(std::uint64_t length) override;

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// An open file, read from where it stands; the caller keeps it.
class FileSource : public PackageSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    std::size_t read(void* data, std::size_t length) override;

private:
    std::FILE* file_;
};

enum class PackageFault {
    none,
    notPackage,     // too short for a header, or no magic
    badEntryCount,  // 0 or more than kMaxPackageEntries
    truncated,      // an entry's header or data runs past the end
    unsafePath,     // an entry path isSafeEntryPath refuses, the empty one included
};

class PackageReader {
public:
    // limit: the package's known length (held or declared), which no entry
    // may pass; UINT64_MAX when only the end of the source tells.
    PackageReader(PackageSource& source, std::uint64_t limit) : source_(source), limit_(limit) {}

    // Reads the magic and the entry count.
    [[nodiscard]] bool begin();
    std::uint32_t entryCount() const { return count_; }
    // Reads the next entry's header. False with fault() set when it does not
    // fit within the limit or its path is unsafe; path then holds what was read.
    [[nodiscard]] bool nextEntry(std::string& path, std::uint64_t& dataLength);
    // Where the current entry's data starts, counted from the package's first byte.
    std::uint64_t dataOffset() const { return dataOffset_; }
    PackageFault fault() const { return fault_; }

private:
    bool fail(PackageFault fault);
    [[nodiscard]] bool readExactly(void* data, std::size_t length);

    PackageSource& source_;
    std::uint64_t limit_;
    std::uint32_t count_ = 0;
    std::uint64_t next_ = 0;  // where the next entry's header starts
    std::uint64_t dataOffset_ = 0;
    PackageFault fault_ = PackageFault::none;
};

}  // namespace vesk
