#include <cstdint>

#include "catalogue/Manifest.h"
#include "catalogue/ManifestLayout.h"
#include "base/Decimal.h"
#include "base/Hex.h"
#include "base/SplitFields.h"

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

// A public key in either case, kept in lower case as the hub compares keys.
bool readKeyHex(const std::string& field, std::string& key) { return lowerCaseHex(field, 32, key); }

}  // namespace

bool parseManifest(const std::string& signedBody, Manifest& manifest) {
    manifest = Manifest{};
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
        }
    }
    return !manifest.site.empty();
}

}  // namespace vesk
