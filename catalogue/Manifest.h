#pragma once
// The catalogue as read from the signed part of the manifest.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

// A package's index (installer/PackageIndex.h), from the "index" line that
// names the package's URL: where it is fetched, its size and its BLAKE2b-512
// fingerprint (128 lower-case hex digits). An empty url: the package has none.
struct IndexInfo {
    std::string url;
    std::string fingerprint;
    std::uint64_t size = 0;
};

struct PackageInfo {
    std::string url;
    std::string fingerprint;
    std::uint64_t size = 0;
    IndexInfo index;
};

struct ManifestEntry {
    std::string kind;
    std::string id;
    std::string pluginKind;  // column 2 of a plug-in line: what it is ("instrument", or "-"); never read by the hub
    std::string version;
    std::string folder;
    std::string column5;
    PackageInfo packageArm64;
    PackageInfo packageArm32;
};

struct Manifest {
    std::string date;
    std::string site;
    bool hasHub = false;
    ManifestEntry hubRelease;
    std::vector<ManifestEntry> entries;
    // The catalogue's serial (last valid "serial" line), which never goes
    // down from one catalogue to the next; and the keys it retires ("retire"
    // lines, 64 lower-case hex digits each, in line order).
    bool hasSerial = false;
    std::uint64_t serial = 0;
    std::vector<std::string> retiredKeys;
};

// Reads the signed part into manifest (emptied first); true when it names a site.
bool parseManifest(const std::string& signedBody, Manifest& manifest);

// The package this build installs: 32-bit ARM builds take packageArm32, all
// other builds (64-bit ARM, and the x86_64 test builds) packageArm64.
const PackageInfo& buildPackage(const ManifestEntry& entry);
PackageInfo& buildPackage(ManifestEntry& entry);

// First entry of kind "plugin" with this id, or null.
const ManifestEntry* findManifestEntry(const Manifest& manifest, const std::string& id);

}  // namespace vesk
