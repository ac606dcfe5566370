/*
 * Walks a package held in memory and lists each entry's path, length and data offset, leaving the
 * data bytes where they are.
 */
#include "installer/InstallFailure.h"
#include "installer/PackageFormat.h"
#include "installer/PackageReader.h"

#include <utility>

namespace vesk {

bool parsePackage(const std::uint8_t* data, std::uint64_t size, std::vector<PackageEntry>& entries,
                  InstallFailure& failure) {
    entries.clear();
    MemorySource source(data, size);
    PackageReader reader(source, size);
    bool ok = reader.begin();
    std::string unsafePath;
    for (std::uint32_t i = 0; ok && i < reader.entryCount(); ++i) {
        PackageEntry entry;
        ok = reader.nextEntry(entry.path, entry.dataLength);
        if (!ok) {
            // Only this fault carries a path into the failure; for the others that text stays
            // empty.
            if (reader.fault() == PackageFault::unsafePath) unsafePath = entry.path;
            break;
        }
        entry.dataOffset = reader.dataOffset();
        (void)source.skip(entry.dataLength);  // within the size: the reader checked it
        entries.push_back(std::move(entry));
    }
    if (ok) return true;
    // Entries read before the fault are dropped too, so a failed parse gives no partial list.
    entries.clear();
    failure = InstallFailure{installFault(reader.fault()), unsafePath, ""};
    return false;
}

}  // namespace vesk
