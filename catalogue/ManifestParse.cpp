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

// The index line's package URL and what it says of that package's index.
struct IndexLine {
    std::string packageUrl;
    IndexInfo index;
};

// An index is named only with a size and a fingerprint the hub can check it
// against; anything else leaves the package without one.
bool readIndexLine(const std::vector<std::string>& fields, IndexLine& line) {
    line.packageUrl = fields[indexField::packageUrl];
    line.index.url = fields[indexField::url];
    line.index.fingerprint = fields[indexField::fingerprint];
    std::string lower;
    return !line.packageUrl.empty() && line.packageUrl != "-" && !line.index.url.empty() && line.index.url != "-" &&
           parseDecimal(fields[indexField::size], line.index.size) && line.index.size > 0 &&
           lowerCaseHex(line.index.fingerprint, 64, lower) && lower == line.index.fingerprint;
}

// The last index line naming the package's URL, if any.
void attachIndex(const std::vector<IndexLine>& lines, PackageInfo& package) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->packageUrl == package.url) {
            package.index = line->index;
            return;
        }
    }
}

// A public key in either case, kept in lower case as the hub compares keys.
bool readKeyHex(const std::string& field, std::string& key) { return lowerCaseHex(field, 32, key); }

}  // namespace

bool parseManifest(const std::string& signedBody, Manifest& manifest) {
    manifest = Manifest{};
    std::vector<IndexLine> indexLines;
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
            IndexLine indexLine;
            if (readIndexLine(fields, indexLine)) indexLines.push_back(indexLine);
        }
    }
    // After every line: an index line may stand before the package it names.
    if (!indexLines.empty()) {
        for (ManifestEntry& entry : manifest.entries) {
            attachIndex(indexLines, entry.packageArm64);
            attachIndex(indexLines, entry.packageArm32);
        }
        if (manifest.hasHub) {
            attachIndex(indexLines, manifest.hubRelease.packageArm64);
            attachIndex(indexLines, manifest.hubRelease.packageArm32);
        }
    }
    return !manifest.site.empty();
}

}  // namespace vesk
