#include <cstdint>
#include <map>

#include "base/Decimal.h"
#include "base/Hex.h"
#include "base/SplitFields.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestLayout.h"

namespace vesk {

namespace {

// A size is plain decimal digits that fit in 64 bits: a sign, a blank or a
// letter read leniently could turn into a size nobody signed (-1 into 2^64-1).
bool readPackage(const std::vector<std::string>& fields, std::size_t first, PackageInfo& package) {
    package.url = fields[first + packageField::url];
    package.fingerprint = fields[first + packageField::fingerprint];
    return parseDecimal(fields[first + packageField::size], package.size);
}

// A line whose sizes do not read is refused as a whole.
bool readEntryLine(const std::vector<std::string>& fields, ManifestEntry& entry) {
    entry.kind = fields[entryField::kind];
    entry.id = fields[entryField::id];
    entry.pluginKind = fields[entryField::pluginKind];
    entry.version = fields[entryField::version];
    entry.folder = fields[entryField::folder];
    entry.column5 = fields[entryField::column5];
    return readPackage(fields, entryField::packageArm64, entry.packageArm64) &&
           readPackage(fields, entryField::packageArm32, entry.packageArm32);
}

bool readHubLine(const std::vector<std::string>& fields, ManifestEntry& entry) {
    entry.kind = "hub";
    entry.id = fields[hubField::id];
    entry.version = fields[hubField::version];
    entry.folder = fields[hubField::folder];
    return readPackage(fields, hubField::packageArm64, entry.packageArm64) &&
           readPackage(fields, hubField::packageArm32, entry.packageArm32);
}

// An index is named only with a size and a fingerprint the hub can check it
// against; anything else leaves the package without one.
bool readIndexLine(const std::vector<std::string>& fields, std::string& packageUrl, IndexInfo& index) {
    packageUrl = fields[indexField::packageUrl];
    index.url = fields[indexField::url];
    index.fingerprint = fields[indexField::fingerprint];
    std::string lower;
    return !packageUrl.empty() && packageUrl != "-" && !index.url.empty() && index.url != "-" &&
           parseDecimal(fields[indexField::size], index.size) && index.size > 0 &&
           lowerCaseHex(index.fingerprint, 64, lower) && lower == index.fingerprint;
}

// The index the last index line naming the package's URL gives, if any.
void attachIndex(const std::map<std::string, IndexInfo>& indexes, PackageInfo& package) {
    const auto found = indexes.find(package.url);
    if (found != indexes.end()) package.index = found->second;
}

// A public key in either case, kept in lower case as the hub compares keys.
bool readKeyHex(const std::string& field, std::string& key) { return lowerCaseHex(field, 32, key); }

}  // namespace

bool parseManifest(const std::string& signedBody, Manifest& manifest) {
    manifest = Manifest{};
    std::map<std::string, IndexInfo> indexes;  // by package URL
    // Lines are kept byte for byte: a CR before an LF stays in the last field.
    for (const std::string& line : splitFields(signedBody, '\n')) {
        const std::vector<std::string> fields = splitFields(line, '\t');
        const std::size_t n = fields.size();
        const std::string& kind = fields[0];
        if (kind == "date" && n >= kDateLineFields) {
            manifest.date = fields[1];
        } else if (kind == "site" && n >= kSiteLineFields) {
            manifest.site = fields[1];
        } else if ((kind == "plugin" || kind == "expansion") && n >= kEntryLineFields) {
            ManifestEntry entry;
            if (readEntryLine(fields, entry)) manifest.entries.push_back(entry);
        } else if (kind == "hub" && n >= kHubLineFields) {
            ManifestEntry hub;
            if (readHubLine(fields, hub)) {
                manifest.hasHub = true;
                manifest.hubRelease = hub;
            }
        } else if (kind == "serial" && n >= kSerialLineFields) {
            // Only digits that fit: a serial read wrong could lock a hub out
            // of every later catalogue.
            if (parseDecimal(fields[1], manifest.serial)) manifest.hasSerial = true;
        } else if (kind == "retire" && n >= kRetireLineFields) {
            std::string key;
            if (readKeyHex(fields[1], key)) manifest.retiredKeys.push_back(key);
        } else if (kind == "index" && n >= kIndexLineFields) {
            std::string packageUrl;
            IndexInfo index;
            if (readIndexLine(fields, packageUrl, index)) indexes[packageUrl] = index;
        }
    }
    // After every line: an index line may stand before the package it names.
    if (!indexes.empty()) {
        for (ManifestEntry& entry : manifest.entries) {
            attachIndex(indexes, entry.packageArm64);
            attachIndex(indexes, entry.packageArm32);
        }
        if (manifest.hasHub) {
            attachIndex(indexes, manifest.hubRelease.packageArm64);
            attachIndex(indexes, manifest.hubRelease.packageArm32);
        }
    }
    return !manifest.site.empty();
}

}  // namespace vesk
