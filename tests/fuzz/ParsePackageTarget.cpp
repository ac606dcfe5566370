// parsePackage on any bytes: either every entry lies inside the package, in
// file order, with a safe path free of control bytes, or nothing is kept and a package fault is given.
#include <string>
#include <vector>

#include "installer/InstallFailure.h"
#include "installer/PackageFormat.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"

namespace vesk::fuzz {

int parsePackageTarget(const std::uint8_t* data, std::size_t size) {
    std::vector<PackageEntry> entries;
    InstallFailure failure;
    if (!parsePackage(data, size, entries, failure)) {
        FUZZ_CHECK(entries.empty());
        const InstallFault kind = failure.kind;
        FUZZ_CHECK(kind == InstallFault::notPackage || kind == InstallFault::badEntryCount ||
                   kind == InstallFault::truncated || kind == InstallFault::unsafePath);
        return 0;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(data[4]) | (static_cast<std::uint32_t>(data[5]) << 8) |
                                (static_cast<std::uint32_t>(data[6]) << 16) |
                                (static_cast<std::uint32_t>(data[7]) << 24);
    FUZZ_CHECK(count >= 1 && count <= kMaxPackageEntries);
    FUZZ_CHECK(entries.size() == count);
    std::uint64_t end = 8;  // where the previous entry ended
    for (const PackageEntry& entry : entries) {
        FUZZ_CHECK(isSafeEntryPath(entry.path));
        // No control byte: a NUL would cut the path the C library sees.
        for (const char c : entry.path) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        FUZZ_CHECK(entry.dataOffset == end + 2 + entry.path.size() + 8);
        FUZZ_CHECK(entry.dataOffset <= size && entry.dataLength <= size - entry.dataOffset);
        FUZZ_CHECK(entry.path.compare(0, std::string::npos, reinterpret_cast<const char*>(data + end + 2),
                                      entry.path.size()) == 0);
        end = entry.dataOffset + entry.dataLength;
    }
    return 0;
}

}  // namespace vesk::fuzz
