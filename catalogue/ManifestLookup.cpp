/*
 * Picks parts out of a parsed manifest, returning references and pointers into the caller's own
 * object, so they last only as long as it does.
 */
#include "catalogue/Manifest.h"

namespace vesk {

const PackageInfo& packageForThisBuild(const ManifestEntry& entry) {
#if defined(__arm__) && !defined(__aarch64__)
    return entry.packageArm32;
#else
    return entry.packageArm64;
#endif
}

PackageInfo& packageForThisBuild(ManifestEntry& entry) {
    // Casting const away is sound here because entry itself came in non-const.
    return const_cast<PackageInfo&>(packageForThisBuild(static_cast<const ManifestEntry&>(entry)));
}

const ManifestEntry* findManifestEntry(const Manifest& manifest, const std::string& id) {
    // Expansion entries share the id space but are never offered.
    for (const ManifestEntry& entry : manifest.entries) {
        if (entry.kind == "plugin" && entry.id == id) return &entry;
    }
    return nullptr;
}

}  // namespace vesk
