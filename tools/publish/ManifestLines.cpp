/*
 * Goes through a manifest line by line and appends a sentence to problems for what the hub would
 * misread, so one run can report many problems instead of stopping at the first.
 * checkManifestLines splits a line at its tabs, picks the field count its kind needs and reads
 * fields by position only once that count holds. Package fields and index lines have helpers of
 * their own. Along the way it gathers the package URLs named and the index lines met, and compares
 * the two after the last line, so their order in the manifest does not matter.
 */
#include "tools/publish/ManifestLines.h"

#include <map>

#include "base/Decimal.h"
#include "base/SplitFields.h"
#include "config/KnownPlugins.h"
#include "installer/PackageFormat.h"
#include "tools/publish/CatalogueDescription.h"
#include "tools/publish/SerialLimit.h"

namespace vesk::publish {

namespace {

// The length must match exactly, and upper-case digits are refused: with length 4, "00af" passes
// while "00AF" and "0af" do not. The callers ask for 128 digits for a fingerprint and 64 for a
// key.
bool isLowerHex(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A package's url, size and fingerprint starting at field first.
void checkPackageFields(const std::vector<std::string>& fields, std::size_t first, const std::string& build,
                        const std::string& where, std::vector<std::string>& problems) {
    // The packageField positions count from first, so the same code serves the arm64 and the arm32
    // group of both entry lines and hub lines. The caller must have checked the field count
    // already.
    const std::string& url = fields[first + packageField::url];
    const std::string& size = fields[first + packageField::size];
    // Read strictly even where nothing is offered: the hub skips the whole line.
    std::uint64_t ignored = 0;
    if (!parseDecimal(size, ignored))
        problems.push_back(where + "the " + build + " size '" + size +
                           "' is not a decimal number that fits in 64 bits: the hub skips the line");
    // An empty URL or "-" means no package is offered for this build, so its fingerprint is not
    // looked at.
    if (url.empty() || url == "-") return;
    if (!isLowerHex(fields[first + packageField::fingerprint], 128))
        problems.push_back(where + "the " + build +
                           " fingerprint is not 128 lower-case hex digits: the hub never offers the package");
}

// An index line the hub takes: a package URL, an index URL, a size above 0
// in decimal and a 128-digit fingerprint; one line per package.
void checkIndexLine(const std::vector<std::string>& fields, std::size_t number, const std::string& where,
                    std::map<std::string, std::size_t>& indexed, std::vector<std::string>& problems) {
    // Problems are added without returning early, so one index line can yield several. The parsed
    // size serves only the test for zero.
    const std::string& packageUrl = fields[indexField::packageUrl];
    const std::string& url = fields[indexField::url];
    std::uint64_t size = 0;
    if (packageUrl.empty() || packageUrl == "-" || url.empty() || url == "-")
        problems.push_back(where + "an index line names a package and an index by their URLs");
    // The text is cut to 30 characters, as other long fields are cut elsewhere, to keep the
    // message readable.
    if (!parseDecimal(fields[indexField::size], size) || size == 0)
        problems.push_back(where + "the index size '" + fields[indexField::size].substr(0, 30) +
                           "' is not a decimal number above 0: the hub ignores the line");
    if (!isLowerHex(fields[indexField::fingerprint], 128))
        problems.push_back(where + "the index fingerprint is not 128 lower-case hex digits: the hub ignores the line");
    // emplace leaves an existing entry alone, so indexed keeps the number of the first line for a
    // package, and that is the number the final comparison reports.
    if (!indexed.emplace(packageUrl, number).second)
        problems.push_back(where + "a second index line for " + packageUrl.substr(0, 200) +
                           " (the hub keeps only the last)");
}

}  // namespace

// Compares the whole id, case included, with the built-in table; ids allowed by option are left to
// the caller.
bool isKnownPluginId(const std::string& id) {
    for (const KnownPlugin& plugin : knownPlugins)
        if (id == plugin.id) return true;
    return false;
}

void checkManifestLines(const std::string& body, const std::set<std::string>& allowedIds,
                        std::vector<std::string>& problems) {
    // Holds the kinds that may appear once and have been met, to detect a second one.
    std::set<std::string> seen;
    // Package URLs the lines name, and the index lines by the package URL they name.
    std::set<std::string> packageUrls;
    std::map<std::string, std::size_t> indexed;
    std::size_t start = 0, number = 0;
    // For "VESKHUB1", LF, "serial", TAB, "5", LF the first line ends at 8 and the second runs from
    // 9 to 17; start is then 18, the size of the body, and the loop ends. The final newline
    // therefore does not count as an empty line.
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        // A last line without a newline is still checked; it runs to the end of the body.
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        ++number;
        // The first line is counted but not examined, so the numbers reported match those an
        // editor shows.
        if (number == 1) continue;  // the magic line
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty()) {
            problems.push_back(where + "an empty line");
            continue;
        }
        const std::vector<std::string> fields = splitFields(line, '\t');
        const std::string& kind = fields[0];
        // Stays 0 when no kind matches, which the test below takes as an unknown kind.
        std::size_t wanted = 0;
        if (kind == "date")
            wanted = kDateLineFields;
        else if (kind == "site")
            wanted = kSiteLineFields;
        else if (kind == "plugin" || kind == "expansion")
            wanted = kEntryLineFields;
        else if (kind == "hub")
            wanted = kHubLineFields;
        else if (kind == "serial")
            wanted = kSerialLineFields;
        else if (kind == "retire")
            wanted = kRetireLineFields;
        else if (kind == "index")
            wanted = kIndexLineFields;
        if (wanted == 0) {
            problems.push_back(where + "'" + kind.substr(0, 40) +
                               "' is no line kind the hub reads (date, site, plugin, expansion, hub, serial, retire, "
                               "index)");
            continue;
        }
        // This must come before the checks below: they index fields by fixed positions, and a
        // short line would make them read past the end of the vector.
        if (fields.size() != wanted) {
            problems.push_back(where + "a " + kind + " line has " + std::to_string(wanted) +
                               " tab-separated fields, "
                               "this one " +
                               std::to_string(fields.size()));
            continue;
        }
        // Index lines may repeat for different packages, so they leave here, before the test for a
        // second line of a kind.
        if (kind == "index") {
            checkIndexLine(fields, number, where, indexed, problems);
            continue;
        }
        // The insert runs only for kinds that may appear once, because the comparisons before it
        // cut the condition short. A repeated line is reported and then still goes through the
        // checks of its own fields.
        if (kind != "plugin" && kind != "expansion" && kind != "retire" && !seen.insert(kind).second)
            problems.push_back(where + "a second " + kind + " line (the hub keeps only the last)");
        // The distance from the clock is tested only for a real date, so a malformed one gets a
        // single message.
        if (kind == "date" && !isRealDate(fields[1]))
            problems.push_back(where + "date '" + fields[1] + "' is not a real date written YYYY-MM-DD");
        else if (kind == "date" && isDateTooFarAhead(fields[1], signingTimeSerial()))
            problems.push_back(where + dateTooFarAheadReason(fields[1]));
        std::uint64_t serial = 0;
        // As with dates, the limit is applied only when the number parsed; otherwise serial would
        // not hold the value of the line.
        if (kind == "serial" && !parseDecimal(fields[1], serial))
            problems.push_back(where + "serial '" + fields[1] + "' is not an unsigned decimal number");
        else if (kind == "serial" && isSerialTooFarAhead(serial, signingTimeSerial()))
            problems.push_back(where + serialTooFarAheadReason(serial, signingTimeSerial()));
        if (kind == "retire" && !isLowerHex(fields[1], 64))
            problems.push_back(where + "a retire line names a key as 64 lower-case hex digits, not '" +
                               fields[1].substr(0, 70) + "'");
        if (kind == "site" && !isValidOrigin(fields[1]))
            problems.push_back(where + "site '" + fields[1] +
                               "' is not https:// and a host (optionally :port) alone: no hub accepts it");
        if (kind == "plugin" || kind == "expansion") {
            // The id check applies to plugin lines alone; an expansion line may carry an id
            // outside the table.
            if (kind == "plugin" && !isKnownPluginId(fields[1]) && !allowedIds.count(fields[1]))
                problems.push_back(where + "plug-in id '" + fields[1] +
                                   "' is not one the hub knows (name an intended one with --allow-id)");
            const std::string& version = fields[entryField::version];
            const std::string& folder = fields[entryField::folder];
            if (!isDottedDecimal(version))
                problems.push_back(where + "version '" + version + "' is not dotted decimal");
            // "-" stands for the default folder name.
            if (kind == "plugin" && folder != "-" && !isValidFolderName(folder))
                problems.push_back(where + "folder name '" + folder + "' is refused by the hub");
            checkPackageFields(fields, entryField::packageArm64, "arm64", where, problems);
            checkPackageFields(fields, entryField::packageArm32, "arm32", where, problems);
            // Both URLs go in as written, even "" or "-". An index line naming one of those has
            // already been reported by checkIndexLine.
            packageUrls.insert(fields[entryField::packageArm64 + packageField::url]);
            packageUrls.insert(fields[entryField::packageArm32 + packageField::url]);
        }
        if (kind == "hub") {
            const std::string& version = fields[hubField::version];
            if (!isDottedDecimal(version))
                problems.push_back(where + "version '" + version + "' is not dotted decimal");
            checkPackageFields(fields, hubField::packageArm64, "arm64", where, problems);
            checkPackageFields(fields, hubField::packageArm32, "arm32", where, problems);
            packageUrls.insert(fields[hubField::packageArm64 + packageField::url]);
            packageUrls.insert(fields[hubField::packageArm32 + packageField::url]);
        }
    }
    // Waits until the whole body is read, since an index line may stand above the line that names
    // its package. These problems come last, in the order of the URLs and not of the lines.
    for (const auto& [url, line] : indexed)
        if (!packageUrls.count(url))
            problems.push_back("line " + std::to_string(line) + ": an index line for " + url.substr(0, 200) +
                               ", which no plugin, expansion or hub line names");
}

}  // namespace vesk::publish
