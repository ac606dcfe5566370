/*
 * Builds packages by appending to a byte vector, in the order PackageReader reads them: one
 * package header, then for each file an entry header directly followed by its data.
 */
#include "installer/PackageWriter.h"

#include "base/Crypto.h"
#include "base/LittleEndian.h"
#include "installer/PackageFormat.h"

namespace vesk {

void appendPackageHeader(std::vector<std::uint8_t>& out, std::uint32_t entryCount) {
    // The conversion to std::string stops at the NUL, so four bytes go in and the header comes to
    // 8.
    appendBytes(out, kPackageMagic);
    appendLe(out, entryCount, 4);
}

// A 3-byte path gives a 13-byte header: 2 + 3 + 8. The caller must append exactly dataLength bytes
// next.
void appendEntryHeader(std::vector<std::uint8_t>& out, const std::string& path, std::uint64_t dataLength) {
    appendLe(out, path.size(), 2);
    appendBytes(out, path);
    appendLe(out, dataLength, 8);
}

void appendBytes(std::vector<std::uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> buildPackage(const std::vector<PackageFile>& files) {
    std::vector<std::uint8_t> out;
    appendPackageHeader(out, static_cast<std::uint32_t>(files.size()));
    for (const PackageFile& file : files) {
        appendEntryHeader(out, file.path, file.contents.size());
        appendBytes(out, file.contents);
    }
    return out;
}

std::string packageFingerprint(const std::vector<std::uint8_t>& bytes) {
    return toHex(blake2b512(bytes.data(), bytes.size()));
}

}  // namespace vesk
