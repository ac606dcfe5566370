#include <cstdlib>

#include "catalogue/Manifest.h"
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
    package.url = fields[first];
    package.size = readSize(fields[first + 1]);
    package.fingerprint = fields[first + 2];
    return package;
}

ManifestEntry readEntryLine(const std::vector<std::string>& fields) {
    ManifestEntry entry;
    entry.kind = fields[0];
    entry.id = fields[1];
    entry.column2 = fields[2];
    entry.version = fields[3];
    entry.folder = fields[4];
    entry.column5 = fields[5];
    entry.packageArm64 = readPackage(fields, 6);
    entry.packageArm32 = readPackage(fields, 9);
    return entry;
}

ManifestEntry readHubLine(const std::vector<std::string>& fields) {
    ManifestEntry entry;
    entry.kind = "hub";
    entry.id = fields[1];
    entry.version = fields[2];
    entry.folder = fields[3];
    entry.packageArm64 = readPackage(fields, 4);
    entry.packageArm32 = readPackage(fields, 7);
    return entry;
}

}  // namespace

bool parseManifest(const std::string& signedBody, Manifest& manifest) {
    manifest = Manifest{};
    // Lines are kept byte for byte: a CR before an LF stays in the last field.
    for (const std::string& line : splitFields(signedBody, '\n')) {
        const std::vector<std::string> fields = splitFields(line, '\t');
        const std::size_t n = fields.size();
        const std::string& kind = fields[0];
        if (kind == "date" && n >= 2) {
            manifest.date = fields[1];
        } else if (kind == "site" && n >= 2) {
            manifest.site = fields[1];
        } else if ((kind == "plugin" || kind == "expansion") && n >= 12) {
            manifest.entries.push_back(readEntryLine(fields));
        } else if (kind == "hub" && n >= 10) {
            manifest.hasHub = true;
            manifest.hubRelease = readHubLine(fields);
        }
    }
    return !manifest.site.empty();
}

}  // namespace vesk
