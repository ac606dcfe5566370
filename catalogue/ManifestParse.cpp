#include <cstdint>
#include <cstdlib>

#include "catalogue/Manifest.h"
#include "catalogue/ManifestLayout.h"
#include "base/Decimal.h"
#include "base/Hex.h"
#include "base/SplitFields.h"

namespace vesk {

namespace {

// Unsigned decimal as strtoull reads it: leading blanks skipped, reading stops
// at the first non-digit, no digit gives 0. Fields never hold a NUL the reader
// could stop at early, and if one did strtoull would stop there as well.
std::uint64_t readSize(const std::string& field) {
    return static_cast<std::uint64_t>(std::strtoull(field.c_str(), nullptr, 10));
}

PackageInfo readPackage(const std::vector<std::string>& fields, std::size_t first) {
    PackageInfo package;
    package.url = fields[first + packageField::url];
    package.size = readSize(fields[first + packageField::size]);
    package.fingerprint = fields[first + packageField::fingerprint];
    return package;
}

ManifestEntry readEntryLine(const std::vector<std::string>& fields) {
    ManifestEntry entry;
    entry.kind = fields[entryField::kind];
    entry.id = fields[entryField::id];
    entry.pluginKind = fields[entryField::pluginKind];
    entry.version = fields[entryField::version];
    entry.folder = fields[entryField::folder];
    entry.column5 = fields[entryField::column5];
    entry.packageArm64 = readPackage(fields, entryField::packageArm64);
    entry.packageArm32 = readPackage(fields, entryField::packageArm32);
    return entry;
}

ManifestEntry readHubLine(const std::vector<std::string>& fields) {
    ManifestEntry entry;
    entry.kind = "hub";
    entry.id = fields[hubField::id];
    entry.version = fields[hubField::version];
    entry.folder = fields[hubField::folder];
    entry.packageArm64 = readPackage(fields, hubField::packageArm64);
    entry.packageArm32 = readPackage(fields, hubField::packageArm32);
    return entry;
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
            manifest.entries.push_back(readEntryLine(fields));
        } else if (kind == "hub" && n >= kHubLineFields) {
            manifest.hasHub = true;
            manifest.hubRelease = readHubLine(fields);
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
