#include "installer/PackageFormat.h"
#include "installer/PackageReader.h"

#include <utility>

namespace vesk {

bool parsePackage(const std::uint8_t* data, std::uint64_t size, std::vector<PackageEntry>& entries,
                  std::string& error) {
    entries.clear();
    MemorySource source(data, size);
    PackageReader reader(source, size);
    bool ok = reader.begin();
    for (std::uint32_t i = 0; ok && i < reader.entryCount(); ++i) {
        PackageEntry entry;
        ok = reader.nextEntry(entry.path, entry.dataLength);
        if (!ok) break;
        entry.dataOffset = reader.dataOffset();
        source.skip(entry.dataLength);  // within the size: the reader checked it
        entries.push_back(std::move(entry));
    }
    if (ok) return true;
    entries.clear();
    error = packageFaultText(reader.fault());
    return false;
}

}  // namespace vesk
