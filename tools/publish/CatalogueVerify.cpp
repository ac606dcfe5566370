/*
 * Checks a finished catalogue folder against its own signed manifest. verifyCatalogueTree first
 * reads the manifest and verifies its signature with the given keys, and stops if either fails. It
 * then runs the line checks and hands the hub and the entries to a TreeChecker, which maps a
 * package URL to a path in the folder, hashes the files, unpacks them and checks the index. While
 * doing so the checker records the paths it has met, and checkLooseFiles, which must come last,
 * examines what is left. Problems are gathered in one TreeReport.
 */
#include "tools/publish/CatalogueVerify.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "base/Crypto.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "tools/publish/CatalogueDescription.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/ManifestLines.h"
#include "tools/publish/ManifestSigning.h"
#include "tools/publish/PackageChunks.h"
#include "tools/publish/PackageFileWriter.h"
#include "tools/publish/PackageIndexFiles.h"
#include "tools/publish/PackageScan.h"
#include "tools/publish/PluginPackageCheck.h"
#include "tools/publish/ProgressLine.h"
#include "tools/publish/ReleaseChecks.h"

namespace vesk::publish {

namespace {

constexpr std::size_t kIoBufferSize = 1048576;

// An empty text passes, so the caller tests the length. Upper case is refused because fingerprints
// are compared as text with what toHex writes.
bool isLowerHex(const std::string& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A path a static server maps to a file as it stands: no escapes, queries,
// dot segments or empty segments (a chunked package's final "/" aside).
bool isPlainPath(const std::string& path, bool chunked) {
    // The minimum of two characters also keeps the length in the substr below from wrapping
    // around. For a chunked // it comes to 0, and the empty segment is refused.
    if (path.size() < 2 || path[0] != '/') return false;
    for (unsigned char c : path)
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '%' || c == '\\') return false;
    // Drops the leading / and, for a chunked package, the final one: /packages/x/ leaves
    // packages/x. Otherwise the end of the path would look like an empty segment.
    const std::string inner = path.substr(1, path.size() - 1 - (chunked ? 1 : 0));
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = inner.find('/', start);
        const std::string segment = inner.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool fileSize(const std::string& path, std::uint64_t& size) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// One package as the manifest names it, for one or both builds.
struct PackageReference {
    std::string label;  // "plugin VsGf 1.4.0 arm64 (/packages/...)"
    PackageInfo package;
    std::string build;  // "arm64", "arm32", or "any" for one package serving both
    std::string version;
};

// Carries the state shared by the entries of one run: the counters for the summary, the recorded
// paths and the read buffer. The options and the report are kept by reference and must outlive the
// checker. Call checkEntry for each entry before checkLooseFiles, or packages would be taken for
// loose files.
class TreeChecker {
public:
    TreeChecker(const std::string& folder, const std::string& site, const HubExpectation& hub,
                const CommandOptions& options, TreeReport& report)
        : folder_(folder), site_(site), hub_(hub), options_(options), report_(report), buffer_(kIoBufferSize) {}

    void checkEntry(const ManifestEntry& entry, const std::string& kind) {
        const std::string name = kind + " " + (kind == "hub" ? "" : entry.id + " ") + entry.version;
        const PackageInfo& arm64 = entry.packageArm64;
        const PackageInfo& arm32 = entry.packageArm32;
        // When both builds name the same URL, size and fingerprint, the package is checked and
        // counted once under build "any"; otherwise it would be hashed and unpacked twice and its
        // problems reported twice.
        if (arm64.url == arm32.url && arm64.size == arm32.size && arm64.fingerprint == arm32.fingerprint) {
            checkPackage({name + " arm64+arm32 (" + arm64.url + ")", arm64, "any", entry.version}, kind);
        } else {
            checkPackage({name + " arm64 (" + arm64.url + ")", arm64, "arm64", entry.version}, kind);
            checkPackage({name + " arm32 (" + arm32.url + ")", arm32, "arm32", entry.version}, kind);
        }
    }

    // Every other file the tree would serve: a secret, a .env file, a
    // version-control folder or litter there is as public as a package.
    void checkLooseFiles() {
        std::vector<std::string> files, emptyFolders, loose;
        std::string error;
        if (!listPackageFiles(folder_, files, emptyFolders, error)) {
            problem(folder_ + ": " + error);
            return;
        }
        for (const std::string& file : files) {
            if (file == "api/hub/manifest" || packageFiles_.count(file)) continue;
            const std::size_t slash = file.rfind('/');
            // Compares the file's direct parent: packages/x/3 belongs to the chunk folder
            // packages/x, whereas packages/x/y/3 is loose.
            if (slash != std::string::npos && packageFolders_.count(file.substr(0, slash))) continue;
            loose.push_back(file);
        }
        std::vector<FileSample> samples;
        if (!sampleFiles(folder_, loose, samples, error)) {
            problem(error);
            return;
        }
        checkSecretsAndLitter(samples, options_, "served file ", report_.problems);
    }

    // Read by verifyCatalogueTree for its summary. packages counts those whose path could be
    // checked, even if the files then prove missing, while bytes, chunked and chunkFiles grow only
    // after a successful measurement.
    std::uint64_t packages = 0, chunked = 0, chunkFiles = 0, bytes = 0, notOffered = 0;

private:
    void problem(const std::string& text) { report_.problems.push_back(text); }

    // kind: "hub", "plugin" or "expansion" (sounds and presets, no library).
    void checkPackage(const PackageReference& ref, const std::string& kind) {
        const PackageInfo& package = ref.package;
        // An empty URL or "-" means this build is not offered; that is counted, not reported as a
        // problem.
        if (package.url.empty() || package.url == "-") {
            ++notOffered;
            return;
        }
        // An unusable fingerprint is reported here and the check goes on, so missing files and bad
        // contents still come to light. The comparison further down is then skipped, to avoid a
        // second message about it.
        const bool fingerprintUsable = package.fingerprint.size() == 128 && isLowerHex(package.fingerprint);
        if (!fingerprintUsable)
            problem(ref.label + ": the fingerprint is not 128 lower-case hex digits; the hub never installs it");

        std::string path = package.url;
        if (path[0] != '/') {
            // A full URL must begin with the site and a /. Comparing the / as well stops a longer
            // host name that merely starts like the site from matching. An empty site_ leaves only
            // URLs that are already paths.
            if (site_.empty() || path.compare(0, site_.size() + 1, site_ + "/") != 0) {
                problem(ref.label +
                        ": not checkable: not on this catalogue's site (and the hub refuses downloads "
                        "from anywhere else)");
                return;
            }
            path = path.substr(site_.size());
        }
        const bool isChunked = path.back() == '/';
        if (!isPlainPath(path, isChunked)) {
            problem(ref.label + ": not checkable: the path does not name a file in the tree as it stands");
            return;
        }
        ++packages;
        // Recorded before the files are measured, so a damaged or incomplete package is not listed
        // again as loose files. The sets hold paths without the outer slashes: /packages/x/
        // becomes packages/x.
        if (isChunked)
            packageFolders_.insert(path.substr(1, path.size() - 2));
        else
            packageFiles_.insert(path.substr(1));
        std::string fingerprint;
        const bool measured =
            isChunked ? measureChunks(ref, folder_ + path, fingerprint) : measureFile(ref, folder_ + path, fingerprint);
        if (measured && fingerprintUsable && fingerprint != package.fingerprint)
            problem(ref.label +
                    ": the fingerprint of the files differs from the manifest's (changed after "
                    "signing, or damaged)");
        if (measured) bytes += package.size;
        // Runs even when the fingerprint differs, so one run also shows what the changed package
        // holds.
        if (measured) checkContents(ref, folder_ + path, kind);
        // A damaged package is reported once: its index is then held only to its line.
        if (measured) checkIndex(ref, folder_ + path, fingerprint == package.fingerprint);
    }

    // The package's index, when the manifest names one: against its line and its package.
    void checkIndex(const PackageReference& ref, const std::string& packagePath, bool packageGood) {
        const IndexInfo& index = ref.package.index;
        if (index.url.empty()) return;
        std::string path = index.url;
        if (path[0] != '/' && !site_.empty() && path.compare(0, site_.size() + 1, site_ + "/") == 0)
            path = path.substr(site_.size());
        if (path[0] != '/' || !isPlainPath(path, false)) {
            problem(ref.label + ": index " + index.url + ": not checkable: not a file in the tree as it stands");
            return;
        }
        // Keeps checkLooseFiles from treating the index as a stray file.
        packageFiles_.insert(path.substr(1));
        const std::string source =
            packageGood ? packagePath.substr(0, packagePath.size() - (packagePath.back() == '/' ? 1 : 0)) : "";
        checkIndexFile(folder_ + path, index, source, ref.package.size, ref.label, report_.problems);
    }

    // What the package carries: as the hub unpacks it, and the release checks.
    void checkContents(const PackageReference& ref, const std::string& path, const std::string& kind) {
        // wanted is false for kinds other than hub and plugin: no libraries or plugin.json are
        // then collected, but secrets, litter and processors are still checked.
        const bool isHub = kind == "hub";
        const bool wanted = isHub || kind == "plugin";
        const std::string source = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
        std::vector<FileSample> samples;
        std::vector<std::pair<std::string, std::string>> elfFiles;
        std::string pluginJson;
        bool hasPluginJson = false;
        ScanResult result;
        std::string error;
        // The scan fills the lists by reference and the checks run only after it has succeeded, so
        // none of them judges half a package.
        const bool read = scanPackage(
            source, wanted,
            [&](const ScannedEntry& entry) {
                samples.push_back({entry.path, entry.size, sampleHead(entry.head, entry.size), entry.secret});
                if (wanted && !entry.whole.empty()) elfFiles.emplace_back(entry.path, entry.whole);
                // A plugin.json over kMaxPluginJsonBytes counts as absent, and the checks get a
                // null pointer for it. The separate flag keeps an empty plugin.json apart from a
                // missing one.
                if (wanted && entry.path == "plugin.json" && entry.size <= kMaxPluginJsonBytes) {
                    hasPluginJson = true;
                    pluginJson = entry.head;
                }
            },
            result, error);
        if (!read) {
            problem(ref.label + ": the hub cannot unpack it: " + error);
            return;
        }
        const std::string label = ref.label + ": ";
        checkSecretsAndLitter(samples, options_, label, report_.problems);
        checkProcessors(samples, ref.build, options_, label, report_.problems);
        if (isHub) {
            checkHubLibraries(elfFiles, hub_, options_, label, report_.problems);
            checkHubPackage(samples, elfFiles, hasPluginJson ? &pluginJson : nullptr, ref.build, hub_, options_, label,
                            report_.problems);
        } else if (kind == "plugin") {
            checkPluginPackage(samples, elfFiles, hasPluginJson ? &pluginJson : nullptr, ref.build, ref.version,
                               options_, label, report_.problems);
        }
    }

    // Feeds the file's first length bytes to hash; false when it cannot be read whole.
    bool feed(const std::string& path, std::uint64_t length, Blake2bStream& hash) {
        // Reads in pieces of at most 1 MiB, so 2.5 MiB takes two full reads and one of 524288
        // bytes. The hash is not finished here, which lets measureChunks feed several files into
        // one.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return false;
        while (length > 0) {
            const std::size_t want = length < buffer_.size() ? static_cast<std::size_t>(length) : buffer_.size();
            const std::size_t got = std::fread(buffer_.data(), 1, want, file);
            hash.update(buffer_.data(), got);
            length -= got;
            // A short read means end of file or an error. length then stays above 0 and the result
            // is false; the hash already holds part of the data, so the callers drop it.
            if (got != want) break;
        }
        std::fclose(file);
        return length == 0;
    }

    bool measureFile(const PackageReference& ref, const std::string& path, std::string& fingerprint) {
        std::uint64_t size = 0;
        if (!fileSize(path, size)) {
            problem(ref.label + ": file missing: " + path);
            return false;
        }
        if (size != ref.package.size) {
            problem(ref.label + ": " + path + " holds " + std::to_string(size) + " bytes, the manifest says " +
                    std::to_string(ref.package.size));
            return false;
        }
        Blake2bStream hash;
        if (!feed(path, size, hash)) {
            problem(ref.label + ": cannot read " + path);
            return false;
        }
        fingerprint = toHex(hash.finish());
        return true;
    }

    bool measureChunks(const PackageReference& ref, const std::string& path, std::string& fingerprint) {
        const std::string chunkFolder = path.substr(0, path.size() - 1);
        if (!isDirectory(chunkFolder)) {
            problem(ref.label + ": chunk folder missing: " + chunkFolder);
            return false;
        }
        const std::uint64_t size = ref.package.size;
        const std::uint64_t count = chunkCount(size);
        bool whole = true;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t length = 0;
            if (!fileSize(chunkPath(chunkFolder, i), length)) {
                problem(ref.label + ": chunk " + std::to_string(i) + " of " + std::to_string(count) + " missing");
                // The loop goes on after a fault, so missing and wrongly sized chunks are all
                // reported in one run before anything is hashed.
                whole = false;
            } else if (length != chunkLength(size, i)) {
                problem(ref.label + ": chunk " + std::to_string(i) + " holds " + std::to_string(length) +
                        " bytes, should hold " + std::to_string(chunkLength(size, i)));
                whole = false;
            }
        }
        // A numbered file past the last chunk belongs to some other package.
        std::vector<std::string> names;
        (void)listFolder(chunkFolder, names);
        for (const std::string& name : names) {
            // Only plain decimal numbers are judged: names with other characters, and numbers with
            // a leading zero such as 03, are passed over, while 0 itself stays.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (name.size() > 1 && name[0] == '0') continue;
            // Chunks count from 0, so with 3 chunks the file 3 is already one too many. The length
            // test comes first because stoull throws on overflow; any 19-digit number still fits
            // 64 bits.
            if (name.size() > 19 || std::stoull(name) >= count) {
                problem(ref.label + ": chunk file " + name + " lies past the package's " + std::to_string(count) +
                        " chunk(s): the manifest's size does not fit these chunks");
                whole = false;
            }
        }
        if (!whole) return false;
        // One hash runs over the chunks in order, which gives the same fingerprint as the package
        // in one piece would. Changing the order changes the result.
        Blake2bStream hash;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!feed(chunkPath(chunkFolder, i), chunkLength(size, i), hash)) {
                problem(ref.label + ": cannot read chunk " + std::to_string(i));
                return false;
            }
        }
        fingerprint = toHex(hash.finish());
        ++chunked;
        chunkFiles += count;
        return true;
    }

    std::string folder_;
    std::string site_;
    HubExpectation hub_;
    const CommandOptions& options_;
    TreeReport& report_;
    std::vector<std::uint8_t> buffer_;
    std::set<std::string> packageFiles_;    // relative to the tree
    std::set<std::string> packageFolders_;  // chunk folders, relative to the tree
};

}  // namespace

bool verifyCatalogueTree(const std::string& folder, const std::vector<PublicKey>& keys, const CommandOptions& options,
                         TreeReport& report) {
    report = TreeReport();
    const std::string manifestPath = folder + "/api/hub/manifest";
    std::string text, error;
    if (!readLimitedFile(manifestPath, kMaxManifestBytes, "a manifest the hub fetches", text, error)) {
        report.problems.push_back("manifest: " + error);
        return false;
    }
    if (text.size() > kMaxManifestBytes)
        report.problems.push_back(manifestPath + ": " + std::to_string(text.size()) +
                                  " bytes; the hub fetches at most " + std::to_string(kMaxManifestBytes));
    std::string signedBody;
    ManifestKeyMatch match;
    // Nothing is parsed until a signature has verified, and then the manifest is taken from
    // signedBody instead of the text as read.
    if (!verifyManifestKeys(text, keys, std::vector<bool>(keys.size(), false), signedBody, match)) {
        // With a single key the exact cause can be named; with several, a failure for one key says
        // little about the others.
        const std::string reason =
            keys.size() == 1 ? verifyFailureReason(text, keys.front()) : "no sig line verifies with a given key";
        report.problems.push_back(manifestPath + ": NOT verified: " + (reason.empty() ? "refused" : reason));
        return false;
    }
    const PublicKey& key = keys[match.keyIndex];
    report.notes = signatureLineNotes(text, keys);
    std::vector<std::string> lineProblems;
    checkManifestLines(bodyBeforeSignatures(signedBody), options.allowIds, lineProblems);
    for (const std::string& lineProblem : lineProblems) report.problems.push_back(manifestPath + ": " + lineProblem);
    Manifest manifest;
    // Neither case stops the run, so the packages are still checked as far as the parsed manifest
    // goes. The serial is looked at only if parsing succeeded.
    if (!parseManifest(signedBody, manifest))
        report.problems.push_back(manifestPath + ": signature valid, but no site line: the hub refuses it");
    else if (!manifest.hasSerial)
        report.problems.push_back(manifestPath + ": " + kNoSerialReason);
    for (const std::string& retired : manifest.retiredKeys) report.notes.push_back("retires key " + retired);

    // Each package is read twice: hashed whole, then unpacked as the hub does.
    std::uint64_t packageBytes = 0;
    if (manifest.hasHub) packageBytes += manifest.hubRelease.packageArm64.size + manifest.hubRelease.packageArm32.size;
    for (const ManifestEntry& entry : manifest.entries)
        packageBytes += entry.packageArm64.size + entry.packageArm32.size;
    ProgressLine progress("checking the packages in " + folder, 2 * packageBytes);
    const HubExpectation hub{manifest.site, toHex(key.data(), key.size()), manifest.hubRelease.version};
    // An invalid site is passed as empty, so no package URL is matched against it; packages given
    // as plain paths are still checked.
    TreeChecker checker(folder, isValidOrigin(manifest.site) ? manifest.site : std::string(), hub, options, report);
    if (manifest.hasHub) checker.checkEntry(manifest.hubRelease, "hub");
    // A kind other than plugin is counted as an expansion; the conditional expression picks which
    // counter to raise.
    std::size_t plugins = 0, expansions = 0;
    for (const ManifestEntry& entry : manifest.entries) {
        (entry.kind == "plugin" ? plugins : expansions) += 1;
        checker.checkEntry(entry, entry.kind);
    }
    checker.checkLooseFiles();

    report.summary = "site " + manifest.site + ", date " + (manifest.date.empty() ? "(none)" : manifest.date) + ", " +
                     std::to_string(plugins) + " plugin line(s), " + std::to_string(expansions) +
                     " expansion line(s), " +
                     (manifest.hasHub ? "hub " + manifest.hubRelease.version : std::string("no hub line")) + "; " +
                     std::to_string(checker.packages) + " package(s) (" + std::to_string(checker.chunked) + " in " +
                     std::to_string(checker.chunkFiles) + " chunk files), " + std::to_string(checker.bytes) +
                     " bytes, " + std::to_string(checker.notOffered) + " not offered";
    // Notes do not count here; only problems make the result false.
    return report.problems.empty();
}

}  // namespace vesk::publish
