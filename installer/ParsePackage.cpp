#include "base/LittleEndian.h"
#include "installer/PackageFormat.h"

#include <cstring>
#include <utility>

namespace vesk {

namespace {
bool fail(std::vector<PackageEntry>& entries, std::string& error, const char* text) {
    entries.clear();
    error = text;
    return false;
}
}  // namespace

bool parsePackage(const std::uint8_t* data, std::uint64_t size, std::vector<PackageEntry>& entries,
                  std::string& error) {
    entries.clear();
    if (size < 8 || std::memcmp(data, "VPK1", 4) != 0) return fail(entries, error, "not a Vesk package");
    const std::uint32_t count = readLe32(data + 4);
    if (count < 1 || count > kMaxPackageEntries) return fail(entries, error, "bad package");

    // Every bound is checked by subtracting from what is left, so no sum can wrap.
    std::uint64_t p = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (size - p < 2) return fail(entries, error, "truncated package");
        const std::uint16_t n = readLe16(data + p);
        if (size - p - 2 < static_cast<std::uint64_t>(n) + 8) return fail(entries, error, "truncated package");
        const std::uint64_t d = readLe64(data + p + 2 + n);
        const std::uint64_t q = p + 2 + n + 8;
        if (d > size - q) return fail(entries, error, "truncated package");
        PackageEntry entry;
        entry.path.assign(reinterpret_cast<const char*>(data + p + 2), n);
        if (!isSafeEntryPath(entry.path)) return fail(entries, error, "unsafe path in package");
        entry.dataOffset = q;
        entry.dataLength = d;
        entries.push_back(std::move(entry));
        p = q + d;
    }
    return true;
}

}  // namespace vesk
