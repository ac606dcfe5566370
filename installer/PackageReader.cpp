/*
 * Walks a package front to back: a source hands out bytes, and PackageReader takes the package
 * header and then each entry's header from it. The reader counts offsets by itself and never asks
 * the source where it stands, so unless the caller consumes exactly the entry's data, the next
 * header is read from the wrong place.
 */
#include "installer/PackageReader.h"

#include <cstring>
#include <vector>

#include "base/LittleEndian.h"
#include "installer/PackageFormat.h"

namespace vesk {

// Reads and discards, for sources with no quicker way; on failure the source has still moved past
// what was read.
bool PackageSource::skip(std::uint64_t length) {
    std::uint8_t buffer[4096];
    while (length > 0) {
        const std::size_t want = length < sizeof buffer ? static_cast<std::size_t>(length) : sizeof buffer;
        if (read(buffer, want) != want) return false;
        length -= want;
    }
    return true;
}

std::size_t MemorySource::read(void* data, std::size_t length) {
    const std::uint64_t left = size_ - position_;
    const std::size_t count = length < left ? length : static_cast<std::size_t>(left);
    if (count > 0) std::memcpy(data, data_ + position_, count);
    position_ += count;
    return count;
}

bool MemorySource::skip(std::uint64_t length) {
    // Moves to the end even on failure, as reading would, so later reads return 0.
    if (length > size_ - position_) {
        position_ = size_;
        return false;
    }
    position_ += length;
    return true;
}

std::size_t FileSource::read(void* data, std::size_t length) { return std::fread(data, 1, length, file_); }

bool PackageReader::fail(PackageFault fault) {
    fault_ = fault;
    return false;
}

bool PackageReader::readExactly(void* data, std::size_t length) { return source_.read(data, length) == length; }

bool PackageReader::begin() {
    std::uint8_t header[kPackageHeaderLength];
    if (!readExactly(header, sizeof header) || std::memcmp(header, kPackageMagic, kPackageMagicLength) != 0)
        return fail(PackageFault::notPackage);
    count_ = readLe32(header + 4);
    if (count_ < 1 || count_ > kMaxPackageEntries) return fail(PackageFault::badEntryCount);
    next_ = sizeof header;
    return true;
}

bool PackageReader::nextEntry(std::string& path, std::uint64_t& dataLength) {
    std::uint8_t field[8];
    if (!readExactly(field, 2)) return fail(PackageFault::truncated);
    const std::uint16_t n = readLe16(field);
    path.resize(n);
    // An empty path skips its read and is refused further down as unsafePath.
    if ((n > 0 && !readExactly(&path[0], n)) || !readExactly(field, 8)) return fail(PackageFault::truncated);
    dataLength = readLe64(field);
    // Every bound is checked by subtracting from what is left, so no sum can
    // wrap; the header itself must end within the limit first.
    const std::uint64_t headerLength = 2 + static_cast<std::uint64_t>(n) + 8;
    if (next_ > limit_ || limit_ - next_ < headerLength) return fail(PackageFault::truncated);
    const std::uint64_t data = next_ + headerLength;
    // With a limit of 100 and data starting at 23, up to 77 bytes fit.
    if (dataLength > limit_ - data) return fail(PackageFault::truncated);
    // Checked after the bounds, so an entry failing both counts as truncated. The offsets change
    // only once everything has passed.
    if (!isSafeEntryPath(path)) return fail(PackageFault::unsafePath);
    dataOffset_ = data;
    next_ = data + dataLength;
    return true;
}

}  // namespace vesk
