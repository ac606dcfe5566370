/*
 * Converts a package index to bytes and back, and builds one by hashing a package as it streams
 * past. Reading goes from readIndexFile to readPackageIndex, which lets readEntry take each entry
 * through one shared FieldReader, while a running package offset ties each entry to the end of the
 * one before. Building takes entry headers through a PackageReader and the data straight from the
 * same source, so the two must alternate. Both fill a local index and move it to the caller's only
 * on success.
 */
#include "installer/PackageIndex.h"

#include <cstring>
#include <utility>

#include "base/LittleEndian.h"
#include "base/ReadRegularFile.h"
#include "installer/PackageFormat.h"

namespace vesk {

namespace {

// Magic, block size, package size, entry count.
constexpr std::uint64_t kIndexHeaderLength = 4 + 4 + 8 + 4;
constexpr std::size_t kHashLength = sizeof(Digest512);
// The pieces in which entry data is hashed while it streams past.
constexpr std::size_t kHashPiece = 65536;

// A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 6144 & 6143 is
// 4096. Zero would pass that test too, and the lower bound keeps it out.
bool validBlockSize(std::uint32_t size) {
    return size >= kMinIndexBlockSize && size <= kMaxIndexBlockSize && (size & (size - 1)) == 0;
}

// Reads fields off the index; every read checks what is left first.
class FieldReader {
public:
    FieldReader(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
    // Written as a subtraction so that a huge length cannot wrap; this holds because at_ never
    // passes size_ while callers ask here before they read.
    bool has(std::uint64_t length) const { return length <= size_ - at_; }
    std::uint16_t le16() { return readLe16(take(2)); }
    std::uint32_t le32() { return readLe32(take(4)); }
    std::uint64_t le64() { return readLe64(take(8)); }
    void digest(Digest512& out) { std::memcpy(out.data(), take(kHashLength), kHashLength); }
    std::string text(std::size_t length) { return std::string(reinterpret_cast<const char*>(take(length)), length); }
    bool atEnd() const { return at_ == size_; }

private:
    // Moves on without looking at the bounds, so the caller must first have had has() agree to at
    // least this length.
    const std::uint8_t* take(std::uint64_t length) {
        const std::uint8_t* p = data_ + at_;
        at_ += length;
        return p;
    }
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

IndexFault readEntry(FieldReader& in, const PackageIndex& index, std::uint64_t& next, IndexEntry& entry) {
    if (!in.has(2)) return IndexFault::truncated;
    const std::uint16_t pathLength = in.le16();
    if (!in.has(pathLength)) return IndexFault::truncated;
    entry.path = in.text(pathLength);
    if (!isSafeEntryPath(entry.path)) return IndexFault::unsafePath;
    // One check covers the three fixed fields that follow.
    if (!in.has(8 + 8 + kHashLength)) return IndexFault::truncated;
    entry.dataOffset = in.le64();
    entry.dataLength = in.le64();
    in.digest(entry.hash);
    // The package puts the data right after the entry's header; every bound
    // is checked against what is left, so no sum wraps.
    const std::uint64_t headerLength = 2 + static_cast<std::uint64_t>(pathLength) + 8;
    // With next at 8 and a 5-byte path, the header takes 2 + 5 + 8 = 15 bytes, so the data must
    // start at 23; 100 bytes of data then move next to 123.
    if (next > index.packageSize || index.packageSize - next < headerLength) return IndexFault::badLayout;
    if (entry.dataOffset != next + headerLength) return IndexFault::badLayout;
    if (entry.dataLength > index.packageSize - entry.dataOffset) return IndexFault::badLayout;
    next = entry.dataOffset + entry.dataLength;
    // The data length is so far only the index's own claim. Blocks of at least 4096 bytes keep the
    // count within 2^52, so multiplying it by the hash length cannot wrap.
    const std::uint64_t blocks = indexBlockCount(entry.dataLength, index.blockSize);
    // Checked before any room is made for them.
    if (blocks > 0 && !in.has(blocks * kHashLength)) return IndexFault::truncated;
    entry.blocks.resize(static_cast<std::size_t>(blocks));
    for (Digest512& block : entry.blocks) in.digest(block);
    return IndexFault::none;
}

void appendDigest(std::vector<std::uint8_t>& out, const Digest512& digest) {
    out.insert(out.end(), digest.begin(), digest.end());
}

}  // namespace

// Data that fits in one block gets no block hashes, as the whole hash already covers it. With
// 4096-byte blocks, 4096 bytes give 0, 4097 give 2 and 8192 give 2. Rounding up by the remainder
// avoids a sum that could wrap.
std::uint64_t indexBlockCount(std::uint64_t dataLength, std::uint32_t blockSize) {
    if (blockSize == 0 || dataLength <= blockSize) return 0;
    return dataLength / blockSize + (dataLength % blockSize != 0 ? 1 : 0);
}

std::uint64_t indexBlockOffset(const IndexEntry& entry, std::uint32_t blockSize, std::uint64_t block) {
    return entry.dataOffset + block * blockSize;
}

// 10000 bytes in 4096-byte blocks give 4096, 4096 and 1808; block 3 would start at 12288, past the
// end, and gives 0.
std::uint64_t indexBlockLength(const IndexEntry& entry, std::uint32_t blockSize, std::uint64_t block) {
    const std::uint64_t start = block * blockSize;
    if (start >= entry.dataLength) return 0;
    const std::uint64_t left = entry.dataLength - start;
    return left < blockSize ? left : blockSize;
}

std::vector<std::uint8_t> encodePackageIndex(const PackageIndex& index) {
    std::vector<std::uint8_t> out(kPackageIndexMagic, kPackageIndexMagic + 4);
    appendLe(out, index.blockSize, 4);
    appendLe(out, index.packageSize, 8);
    appendLe(out, index.entries.size(), 4);
    for (const IndexEntry& entry : index.entries) {
        appendLe(out, entry.path.size(), 2);
        out.insert(out.end(), entry.path.begin(), entry.path.end());
        appendLe(out, entry.dataOffset, 8);
        appendLe(out, entry.dataLength, 8);
        appendDigest(out, entry.hash);
        // No count is written for these: the reader works it out from the data length and block
        // size, so blocks must hold exactly indexBlockCount digests.
        for (const Digest512& block : entry.blocks) appendDigest(out, block);
    }
    return out;
}

IndexFault readPackageIndex(const std::uint8_t* data, std::uint64_t size, std::uint64_t limit, PackageIndex& index) {
    index = PackageIndex{};
    if (size > limit || size > kMaxPackageIndexBytes) return IndexFault::tooLarge;
    FieldReader in(data, size);
    // The length test comes first, so memcmp never looks past a short buffer.
    if (!in.has(kIndexHeaderLength) || std::memcmp(data, kPackageIndexMagic, 4) != 0) return IndexFault::notIndex;
    in.le32();  // the magic
    PackageIndex read;
    read.blockSize = in.le32();
    if (!validBlockSize(read.blockSize)) return IndexFault::badBlockSize;
    read.packageSize = in.le64();
    const std::uint32_t count = in.le32();
    // Bounded before the resize below, so a false count cannot claim much memory.
    if (count < 1 || count > kMaxPackageEntries) return IndexFault::badEntryCount;
    std::uint64_t next = kPackageHeaderLength;
    read.entries.resize(count);
    for (IndexEntry& entry : read.entries) {
        const IndexFault fault = readEntry(in, read, next, entry);
        if (fault != IndexFault::none) return fault;
    }
    // readEntry only keeps entries within the package; this makes the last one end exactly at its
    // size.
    if (next != read.packageSize) return IndexFault::badLayout;
    if (!in.atEnd()) return IndexFault::trailingBytes;
    index = std::move(read);
    return IndexFault::none;
}

IndexFault readIndexFile(const std::string& path, std::uint64_t limit, PackageIndex& index) {
    index = PackageIndex{};
    const std::uint64_t cap = limit < kMaxPackageIndexBytes ? limit : kMaxPackageIndexBytes;
    const FileContent file = readRegularFile(path, cap);
    // Tested ahead of the general failure so that an oversized file is reported as tooLarge, not
    // unreadable.
    if (file.failure == ReadFailure::tooLarge) return IndexFault::tooLarge;
    if (!file.ok()) return IndexFault::unreadable;
    return readPackageIndex(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size(), limit, index);
}

// The block size is not checked here: readPackageIndex takes only powers of two from 4096 to
// 16777216, so the caller must pass one of those.
bool indexPackage(PackageSource& source, std::uint64_t packageSize, std::uint32_t blockSize, PackageIndex& index,
                  PackageFault& fault) {
    index = PackageIndex{};
    fault = PackageFault::none;
    PackageIndex built;
    built.blockSize = blockSize;
    built.packageSize = packageSize;
    PackageReader reader(source, packageSize);
    if (!reader.begin()) {
        fault = reader.fault();
        return false;
    }
    std::vector<std::uint8_t> piece(kHashPiece);
    std::uint64_t end = kPackageHeaderLength;
    built.entries.resize(reader.entryCount());
    for (IndexEntry& entry : built.entries) {
        if (!reader.nextEntry(entry.path, entry.dataLength)) {
            fault = reader.fault();
            return false;
        }
        entry.dataOffset = reader.dataOffset();
        Blake2bStream whole;
        Blake2bStream block;
        std::uint64_t inBlock = 0;
        const bool blocked = indexBlockCount(entry.dataLength, blockSize) > 0;
        for (std::uint64_t left = entry.dataLength; left > 0;) {
            std::uint64_t want = left < piece.size() ? left : piece.size();
            // Stops a piece at the block's edge, so no read feeds two block hashes: 10000 bytes in
            // 4096-byte blocks are read as 4096, 4096 and 1808.
            if (blocked && want > blockSize - inBlock) want = blockSize - inBlock;
            const std::size_t length = static_cast<std::size_t>(want);
            if (source.read(piece.data(), length) != length) {
                fault = PackageFault::truncated;
                return false;
            }
            whole.update(piece.data(), length);
            left -= want;
            if (!blocked) continue;
            block.update(piece.data(), length);
            inBlock += want;
            // The second test closes a short last block. When the data ends right on a block's
            // edge both hold in the same pass, so just one digest is added.
            if (inBlock == blockSize || left == 0) {
                entry.blocks.push_back(block.finish());
                block = Blake2bStream();
                inBlock = 0;
            }
        }
        // An empty entry never enters the loop and gets the hash of no bytes.
        entry.hash = whole.finish();
        end = entry.dataOffset + entry.dataLength;
    }
    // nextEntry keeps every entry within packageSize, so a difference here means bytes are left
    // over after the last one.
    if (end != packageSize) {
        fault = PackageFault::notPackage;
        return false;
    }
    index = std::move(built);
    return true;
}

}  // namespace vesk
