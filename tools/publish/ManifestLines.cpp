#include "tools/publish/ManifestLines.h"

#include "config/KnownPlugins.h"
#include "installer/PackageFormat.h"
#include "tools/publish/CatalogueDescription.h"

namespace vesk::publish {

namespace {

bool isDecimal(const std::string& text) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isLowerHex128(const std::string& text) {
    if (text.size() != 128) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// A package's url, size and fingerprint starting at field first.
void checkPackageFields(const std::vector<std::string>& fields, std::size_t first, const std::string& build,
                        const std::string& where, std::vector<std::string>& problems) {
    const std::string& url = fields[first];
    if (url.empty() || url == "-") return;
    if (!isDecimal(fields[first + 1]))
        problems.push_back(where + "the " + build + " size '" + fields[first + 1] + "' is not a decimal number");
    if (!isLowerHex128(fields[first + 2]))
        problems.push_back(where + "the " + build +
                           " fingerprint is not 128 lower-case hex digits: the hub never offers the package");
}

}  // namespace

bool isKnownPluginId(const std::string& id) {
    for (const KnownPlugin& plugin : knownPlugins)
        if (id == plugin.id) return true;
    return false;
}

void checkManifestLines(const std::string& body, const std::set<std::string>& allowedIds,
                        std::vector<std::string>& problems) {
    std::set<std::string> seen;
    std::size_t start = 0, number = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1) continue;  // the magic line
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty()) {
            problems.push_back(where + "an empty line");
            continue;
        }
        const std::vector<std::string> fields = fieldsOf(line);
        const std::string& kind = fields[0];
        std::size_t wanted = 0;
        if (kind == "date" || kind == "site")
            wanted = 2;
        else if (kind == "plugin" || kind == "expansion")
            wanted = 12;
        else if (kind == "hub")
            wanted = 10;
        if (wanted == 0) {
            problems.push_back(where + "'" + kind.substr(0, 40) +
                               "' is no line kind the hub reads (date, site, plugin, expansion, hub)");
            continue;
        }
        if (fields.size() != wanted) {
            problems.push_back(where + "a " + kind + " line has " + std::to_string(wanted) + " tab-separated fields, "
                               "this one " + std::to_string(fields.size()));
            continue;
        }
        if (kind != "plugin" && kind != "expansion" && !seen.insert(kind).second)
            problems.push_back(where + "a second " + kind + " line (the hub keeps only the last)");
        if (kind == "date" && !isRealDate(fields[1]))
            problems.push_back(where + "date '" + fields[1] + "' is not a real date written YYYY-MM-DD");
        if (kind == "site" && !isValidOrigin(fields[1]))
            problems.push_back(where + "site '" + fields[1] +
                               "' is not https:// and a host (optionally :port) alone: no hub accepts it");
        if (kind == "plugin" || kind == "expansion") {
            if (kind == "plugin" && !isKnownPluginId(fields[1]) && !allowedIds.count(fields[1]))
                problems.push_back(where + "plug-in id '" + fields[1] +
                                   "' is not one the hub knows (name an intended one with --allow-id)");
            if (!isDottedDecimal(fields[3]))
                problems.push_back(where + "version '" + fields[3] + "' is not dotted decimal");
            // "-" stands for the default folder name.
            if (kind == "plugin" && fields[4] != "-" && !isValidFolderName(fields[4]))
                problems.push_back(where + "folder name '" + fields[4] + "' is refused by the hub");
            checkPackageFields(fields, 6, "arm64", where, problems);
            checkPackageFields(fields, 9, "arm32", where, problems);
        }
        if (kind == "hub") {
            if (!isDottedDecimal(fields[2]))
                problems.push_back(where + "version '" + fields[2] + "' is not dotted decimal");
            checkPackageFields(fields, 4, "arm64", where, problems);
            checkPackageFields(fields, 7, "arm32", where, problems);
        }
    }
}

}  // namespace vesk::publish
