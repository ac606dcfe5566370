#include <cstdint>
#include <cstdlib>

#include "base/SplitFields.h"
#include "hub/InstalledPlugins.h"

namespace vesk {

namespace {
// Read like strtol in base 10: blanks, a sign, digits up to the first other
// character; no digits reads 0; out-of-range values saturate. 64 bits on every
// build, so 32- and 64-bit ARM agree on pieces of 2^31 and more.
std::int64_t versionPiece(const std::string& piece) {
    static_assert(sizeof(long long) == sizeof(std::int64_t), "long long is 64 bits");
    return std::strtoll(piece.c_str(), nullptr, 10);
}
}  // namespace

int compareVersions(const std::string& a, const std::string& b) {
    std::vector<std::string> left = splitFields(a, '.');
    std::vector<std::string> right = splitFields(b, '.');
    std::size_t count = left.size() > right.size() ? left.size() : right.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < left.size() ? versionPiece(left[i]) : 0;
        const std::int64_t y = i < right.size() ? versionPiece(right[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace vesk
