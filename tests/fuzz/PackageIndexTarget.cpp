// readPackageIndex on any bytes: either a fault and an empty index, or an
// index whose entries tile the package exactly as its layout does, with one
// hash per block of each long entry, and that writes back to the very bytes read.
#include <cstring>
#include <vector>

#include "installer/PackageFormat.h"
#include "installer/PackageIndex.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"

namespace vesk::fuzz {

int packageIndexTarget(const std::uint8_t* data, std::size_t size) {
    PackageIndex index;
    const IndexFault fault = readPackageIndex(data, size, kMaxPackageIndexBytes, index);
    if (fault != IndexFault::none) {
        FUZZ_CHECK(index.entries.empty() && index.packageSize == 0);
        return 0;
    }
    FUZZ_CHECK(index.blockSize >= kMinIndexBlockSize && index.blockSize <= kMaxIndexBlockSize);
    FUZZ_CHECK((index.blockSize & (index.blockSize - 1)) == 0);
    FUZZ_CHECK(!index.entries.empty() && index.entries.size() <= kMaxPackageEntries);
    std::uint64_t end = kPackageHeaderLength;
    for (const IndexEntry& entry : index.entries) {
        FUZZ_CHECK(isSafeEntryPath(entry.path));
        FUZZ_CHECK(entry.dataOffset == end + 2 + entry.path.size() + 8);
        FUZZ_CHECK(entry.dataLength <= index.packageSize - entry.dataOffset);
        FUZZ_CHECK(entry.blocks.size() == indexBlockCount(entry.dataLength, index.blockSize));
        end = entry.dataOffset + entry.dataLength;
    }
    FUZZ_CHECK(end == index.packageSize);
    const std::vector<std::uint8_t> again = encodePackageIndex(index);
    FUZZ_CHECK(again.size() == size && std::memcmp(again.data(), data, size) == 0);
    return 0;
}

}  // namespace vesk::fuzz
