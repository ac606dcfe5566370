/*
 * Turns a parsed catalogue description into a signed static tree and, as a separate step, inspects
 * the source folders beforehand. buildCatalogue checks the places involved, lets buildTree fill a
 * temporary folder beside the target and then swaps that folder in. Inside buildTree, TreeBuilder
 * packs a release and hands back its PackageInfo, whose URLs, sizes and fingerprints become
 * manifest lines, so packing has to come before signing. The build stops at its first failure with
 * a text in error, while checkReleaseFiles gathers its findings in a list so that one run shows
 * them together.
 */
#include "tools/publish/CatalogueBuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/Paths.h"
#include "base/UtcTime.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestLayout.h"
#include "catalogue/ManifestVerify.h"
#include "installer/FileHelpers.h"
#include "installer/ReplaceFileDurably.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/LicencePage.h"
#include "tools/publish/ManifestLines.h"
#include "tools/publish/ManifestSigning.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/PackageChunks.h"
#include "tools/publish/PackageIndexFiles.h"
#include "tools/publish/PluginPackageCheck.h"
#include "tools/publish/ProgressLine.h"
#include "tools/publish/ReleaseChecks.h"

namespace vesk::publish {

namespace {

// The hub's own VST unique ID, written in column 1 of the hub line (the hub
// stores it but does not use it).
const std::string kHubLineId = "VKhb";

// Cutting a package this large takes long enough to say so.
constexpr std::uint64_t kAnnouncedCutSize = 268435456;

// Reads errno as it stands, so call it right after the failing call: another library call in
// between may overwrite the reason.
std::string systemError() { return std::strerror(errno); }

std::string todayUtc() { return utcStampNow("%Y-%m-%d"); }

// Follows symbolic links and gives an absolute path. A path that cannot be resolved, for instance
// because it does not exist, gives an empty string.
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// True when path is folder itself or lies below it (both already resolved).
bool liesWithin(const std::string& path, const std::string& folder) {
    // An empty string is realPath's sign of failure and counts as lying nowhere.
    if (path.empty() || folder.empty()) return false;
    if (folder == "/" || path == folder) return true;
    // The slash test keeps neighbours apart: /a/bc starts with /a/b, but its character at index 4
    // is 'c', so it is outside; /a/b/c has '/' there and is inside.
    return path.compare(0, folder.size(), folder) == 0 && path.size() > folder.size() && path[folder.size()] == '/';
}

// A lone slash survives, so "//" becomes "/" and buildCatalogue can still refuse it.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The hub comes first, then the plug-ins in description order. The pointers lead into description
// itself, so they hold only while it lives and its plug-in list is unchanged; checkReleaseFiles
// also relies on this to recognise the hub by address.
std::vector<const ReleaseDescription*> releasesOf(const CatalogueDescription& description) {
    std::vector<const ReleaseDescription*> releases;
    if (description.hasHub) releases.push_back(&description.hub);
    for (const ReleaseDescription& plugin : description.plugins) releases.push_back(&plugin);
    return releases;
}

// Nothing secret is packed, and the tree is not built inside a folder being packed.
bool checkPlaces(const CatalogueDescription& description, const std::vector<std::string>& secretKeyPaths,
                 const std::string& outParent, std::string& error) {
    // Resolved once before the loops, so that links and relative spellings cannot hide that a key
    // sits below a source folder.
    std::vector<std::string> keys;
    for (const std::string& path : secretKeyPaths) keys.push_back(realPath(path));
    // The parent is tested instead of the out-folder, which may not exist yet and would then
    // resolve to nothing. buildCatalogue creates the parent before calling this.
    const std::string parent = realPath(outParent);
    for (const ReleaseDescription* release : releasesOf(description)) {
        // A shared package needs no special case: an empty second folder resolves to nothing and
        // matches nothing, and a repeated one gives the same answer twice.
        for (const std::string* folder : {&release->arm64Folder, &release->arm32Folder}) {
            const std::string source = realPath(*folder);
            for (const std::string& key : keys) {
                if (!liesWithin(key, source)) continue;
                error = "the secret key file lies inside " + *folder + ", which would be published; move it out";
                return false;
            }
            // A parent equal to the source folder counts too, because the temporary tree is
            // created directly in it and would become part of what is being packed.
            if (liesWithin(parent, source)) {
                error = "the out-folder lies inside " + *folder + ", which is being packed; choose another place";
                return false;
            }
        }
    }
    return true;
}

// Writes packages below one root and appends each finished one to result_, in packing order. It
// keeps references to the description and the result, so both must outlive it. After a failure
// result_ still lists the packages done so far; buildCatalogue clears them.
class TreeBuilder {
public:
    TreeBuilder(const CatalogueDescription& description, const std::string& root, CatalogueBuildResult& result)
        : description_(description), root_(root), result_(result) {}

    // Packs one release's packages; fills both builds' package info.
    bool packRelease(const ReleaseDescription& release, PackageInfo& arm64, PackageInfo& arm32, std::string& error) {
        // An empty id marks the hub. The path starts with a slash because it serves both as a
        // suffix to root_ and as the start of the URL: VsGf at version 1.4.0 gives
        // /packages/VsGf/1.4.0.
        const std::string idFolder = release.id.empty() ? "hub" : release.id;
        const std::string base = "/packages/" + idFolder + "/" + release.version;
        if (!makeFolders(root_ + base)) {
            error = "cannot create folder " + root_ + base + ": " + systemError();
            return false;
        }
        if (release.sharedPackage) {
            if (!packOne(release, release.arm64Folder, base, "any", "arm64+arm32", arm64, error)) return false;
            // Copying the info gives both builds the same URL, by which appendIndexLines later
            // knows that one index line is enough.
            arm32 = arm64;
            return true;
        }
        return packOne(release, release.arm64Folder, base, "arm64", "arm64", arm64, error) &&
               packOne(release, release.arm32Folder, base, "arm32", "arm32", arm32, error);
    }

private:
    // Packs, indexes, then cuts if needed, in that order, because the index and the chunks are
    // both made from the whole .vpk, which is deleted last. The package joins result_ only once
    // every step has succeeded.
    bool packOne(const ReleaseDescription& release, const std::string& source, const std::string& base,
                 const std::string& fileName, const std::string& builds, PackageInfo& info, std::string& error) {
        // A stop is reported as an ordinary failure, so the usual path in buildCatalogue removes
        // the temporary tree.
        if (writingInterrupted) {
            error = "interrupted";
            return false;
        }
        BuiltPackage built;
        built.label = releaseName(release) + " " + builds;
        const std::string where = "line " + std::to_string(release.line) + " (" + built.label + "): ";
        const std::string packagePath = root_ + base + "/" + fileName + ".vpk";
        std::vector<std::string> emptyFolders;
        bool packed;
        {
            // The inner block ends the progress line's life before any note or error is printed;
            // the same pattern is used for indexing and cutting.
            ProgressLine progress("packing " + built.label, packageFileBytes(source));
            packed = packFolder(source, packagePath, built.summary, error, &emptyFolders);
        }
        if (!packed) {
            error = where + error;
            return false;
        }
        for (const std::string& folder : emptyFolders)
            std::fprintf(stderr, "vesk-publish catalogue: note: %s: empty folder %s is not carried\n",
                         built.label.c_str(), folder.c_str());

        // The index is built from the whole package before it is cut.
        const bool chunked = built.summary.size > description_.chunkAbove;
        // The index sits beside what it describes: arm32.vpi for the chunk folder arm32,
        // arm64.vpk.vpi for the single file arm64.vpk.
        const std::string indexFile = indexPathFor(chunked ? root_ + base + "/" + fileName : packagePath);
        bool indexed;
        {
            ProgressLine progress("indexing " + built.label, built.summary.size);
            indexed = writeIndexFile(packagePath, built.summary.size, indexFile, info.index, error);
        }
        if (!indexed) {
            error = where + error;
            return false;
        }
        // Only a size above the limit is cut: with chunk-above at 16777216, a package of exactly
        // that many bytes stays whole and one byte more makes it chunked.
        if (chunked) {
            const std::string chunkFolder = root_ + base + "/" + fileName;
            // Plain mkdir fails when the folder already exists, so the chunks of two packages
            // cannot end up mixed in one folder.
            if (::mkdir(chunkFolder.c_str(), 0777) != 0) {
                error = where + "cannot create folder " + chunkFolder + ": " + systemError();
                return false;
            }
            // At the threshold itself, 268435456 bytes in 16 MiB chunks, the message announces 16
            // chunks.
            if (built.summary.size >= kAnnouncedCutSize)
                std::fprintf(stderr, "cutting %s into %" PRIu64 " chunks\n", built.label.c_str(),
                             chunkCount(built.summary.size));
            bool cut;
            {
                ProgressLine progress("cutting " + built.label + " into chunks", built.summary.size);
                cut = writeChunks(packagePath, chunkFolder, built.chunks, error);
            }
            if (!cut) {
                error = where + error;
                return false;
            }
            ::unlink(packagePath.c_str());
            built.url = base + "/" + fileName + "/";
        } else {
            built.url = base + "/" + fileName + ".vpk";
        }
        info.url = built.url;
        // Uses the function that named the index file on disk, now on the URL, because the
        // manifest needs the origin-relative path and not one below the temporary root.
        info.index.url = indexPathFor(built.url);
        info.size = built.summary.size;
        info.fingerprint = built.summary.fingerprint;
        if (built.chunks > 0)
            std::printf("packed %s: %" PRIu64 " bytes in %" PRIu64 " chunks at %s\n", built.label.c_str(),
                        built.summary.size, built.chunks, built.url.c_str());
        else
            std::printf("packed %s: %" PRIu64 " bytes at %s\n", built.label.c_str(), built.summary.size,
                        built.url.c_str());
        // Standard output is usually buffered when it goes to a file or pipe; flushing shows each
        // package as soon as it is done.
        std::fflush(stdout);
        result_.packages.push_back(built);
        return true;
    }

    const CatalogueDescription& description_;
    std::string root_;
    CatalogueBuildResult& result_;
};

// Adds three tab-led columns to an unfinished line. Nothing in them names the build, so callers
// must append arm64 first and arm32 second.
void appendPackage(std::string& line, const PackageInfo& package) {
    line += "\t" + package.url + "\t" + std::to_string(package.size) + "\t" + package.fingerprint;
}

// One index line per package, after the lines that name them: a package
// serving both builds has one.
void appendIndexLines(std::string& lines, const PackageInfo& arm64, const PackageInfo& arm32) {
    lines += indexLine(arm64) + "\n";
    if (arm32.url != arm64.url) lines += indexLine(arm32) + "\n";
}

// Every package of the manifest read back has the index it was given.
bool indexesReadBack(const Manifest& check) {
    // Both builds of every entry are tested, so a shared package has to show its single index
    // under each of them.
    std::vector<const ManifestEntry*> entries;
    if (check.hasHub) entries.push_back(&check.hubRelease);
    for (const ManifestEntry& entry : check.entries) entries.push_back(&entry);
    for (const ManifestEntry* entry : entries)
        if (entry->packageArm64.index.url.empty() || entry->packageArm32.index.url.empty()) return false;
    return true;
}

// Fills root in a fixed order: packages, manifest body, signatures, read-back, manifest file,
// licence. It leaves a partial tree behind on failure, which the caller removes. At least one key
// is required, since the read-back uses the last one.
bool buildTree(const CatalogueDescription& description, const std::vector<SecretKey>& keys, std::uint64_t serial,
               const std::string& root, CatalogueBuildResult& result, std::string& error) {
    TreeBuilder builder(description, root, result);
    // Stored in result so that the closing message names the date in the manifest, even when a
    // long build runs past midnight UTC.
    result.date = description.date.empty() ? todayUtc() : description.date;
    std::string body = std::string(kManifestMagic) + "date\t" + result.date + "\nsite\t" + description.site +
                       "\nserial\t" + std::to_string(serial) + "\n";
    for (const std::string& key : description.retiredKeys) body += "retire\t" + key + "\n";
    // Held back until all hub and plug-in lines are written, because index lines have to follow
    // the lines that name their packages.
    std::string indexLines;
    if (description.hasHub) {
        const ReleaseDescription& hub = description.hub;
        PackageInfo arm64, arm32;
        if (!builder.packRelease(hub, arm64, arm32, error)) return false;
        // Four fields here and three for each build make a hub line of ten fields.
        std::string line = "hub\t" + kHubLineId + "\t" + hub.version + "\t" + hub.folderName;
        appendPackage(line, arm64);
        appendPackage(line, arm32);
        body += line + "\n";
        appendIndexLines(indexLines, arm64, arm32);
    }
    for (const ReleaseDescription& plugin : description.plugins) {
        PackageInfo arm64, arm32;
        if (!builder.packRelease(plugin, arm64, arm32, error)) return false;
        // Six fields here, ending in a bare dash, and three for each build make a plug-in line of
        // twelve fields. Unlike the hub line it has a kind, placed before the version.
        std::string line =
            "plugin\t" + plugin.id + "\t" + plugin.kind + "\t" + plugin.version + "\t" + plugin.folderName + "\t-";
        appendPackage(line, arm64);
        appendPackage(line, arm32);
        body += line + "\n";
        appendIndexLines(indexLines, arm64, arm32);
    }
    body += indexLines;

    // Checked before signing, so that a malformed body never receives a signature.
    if (!checkManifestBody(body, error)) {
        error = "the manifest body came out wrong: " + error;
        return false;
    }
    const std::string manifest = signManifestLayers(body, keys);
    // The limit applies to the signed text, so every further key's signature line uses up some of
    // it.
    if (manifest.size() > kMaxManifestBytes) {
        error = "the signed manifest would be " + std::to_string(manifest.size()) + " bytes; the hub fetches at most " +
                std::to_string(kMaxManifestBytes);
        return false;
    }
    // Read back the way the hub reads it before anything is written.
    std::string signedBody;
    Manifest check;
    std::vector<PublicKey> publicKeys;
    std::vector<long> expected;
    for (const SecretKey& key : keys) {
        // The signatures must name the keys by position and in order: three keys give 0, 1, 2.
        expected.push_back(static_cast<long>(publicKeys.size()));
        publicKeys.push_back(key.publicKey());
    }
    // The last key is the one that must verify the finished text, and the body must still stand
    // unchanged at its front. parseManifest has to come before the comparisons after it, because
    // it fills check; the short-circuit keeps them from looking at an unparsed manifest.
    if (!verifyManifest(manifest, publicKeys.back(), signedBody) || manifest.compare(0, body.size(), body) != 0 ||
        signatureLineKeys(manifest, publicKeys) != expected || !parseManifest(body, check) ||
        check.site != description.site || !check.hasSerial || check.serial != serial ||
        check.entries.size() != description.plugins.size() || !indexesReadBack(check)) {
        error = "the signed manifest does not read back as written";
        return false;
    }
    const std::string manifestFolder = root + "/api/hub";
    if (!makeFolders(manifestFolder)) {
        error = "cannot create folder " + manifestFolder + ": " + systemError();
        return false;
    }
    // Written beside its name and renamed over it; the web server must read it.
    const std::string manifestPath = manifestFolder + "/manifest";
    if (!replaceFileDurably(manifestPath, manifest, 0644, error)) {
        error = "cannot write " + manifestPath + ": " + error;
        return false;
    }
    // The manifest is already in place here, but only in the temporary tree, so a licence failure
    // still discards everything.
    if (!publishLicence(description, root, error)) return false;
    result.manifestSize = manifest.size();
    return true;
}

}  // namespace

// Starts from an empty result and, on failure, returns false with the reason in error and no
// packages listed.
bool buildCatalogue(const CatalogueDescription& description, const std::vector<SecretKey>& keys,
                    const std::vector<std::string>& secretKeyPaths, std::uint64_t serial, const std::string& outFolder,
                    const CommandOptions& options, CatalogueBuildResult& result, std::string& error) {
    result = CatalogueBuildResult();
    const std::string out = withoutTrailingSlashes(outFolder);
    // None of these names can be renamed over, and adding the temporary suffix to them would not
    // give a sibling of the folder meant.
    if (out.empty() || out == "/" || out == "." || out == "..") {
        error = "give a new folder for the catalogue, not " + outFolder;
        return false;
    }
    // Asked before any packing, so that an unusable target is refused early and not after a long
    // build.
    if (!checkOutputFolder(out, options.force, OutputKind::catalogueTree, error)) return false;
    const std::string parent = parentFolderOrWorking(out);
    // Has to come before checkPlaces, which can resolve only an existing parent, and before
    // mkdtemp, which does not create missing parents.
    if (!makeFolders(parent)) {
        error = "cannot create folder " + parent + ": " + systemError();
        return false;
    }
    if (!checkPlaces(description, secretKeyPaths, parent, error)) return false;

    // A sibling is on the same file system as the target, which a rename needs. With a trailing
    // slash left on, "site/" would give "site/.tmp-..." inside the target instead.
    std::string pattern = out + ".tmp-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a null
    // byte; root is read from that buffer afterwards.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        error = "cannot create a folder beside " + out + ": " + systemError();
        return false;
    }
    const std::string root = name.data();
    // mkdtemp makes the folder private; the catalogue is for a public server.
    ::chmod(root.c_str(), 0755);

    bool built = buildTree(description, keys, serial, root, result, error);
    if (!built) removeTree(root);
    // The short-circuit keeps a failed build, already removed above, from being committed.
    built = built && commitTemporaryFolder(root, out, options.force, OutputKind::catalogueTree, error);
    // Packages may have been recorded before the failure, and their files are no longer part of
    // any tree.
    if (!built) result.packages.clear();
    return built;
}

// Each place carries a phrase saying what it is to the build. A shared package adds its folder
// once, from the arm64 side.
std::vector<InputPlace> catalogueInputs(const CatalogueDescription& description, const std::string& descriptionFile,
                                        const std::vector<std::string>& secretKeyPaths) {
    std::vector<InputPlace> inputs = {{descriptionFile, "the description"}};
    if (!description.licenceFile.empty()) inputs.push_back({description.licenceFile, "the licence file"});
    for (const std::string& keyPath : secretKeyPaths) inputs.push_back({keyPath, "the secret key file"});
    for (const ReleaseDescription* release : releasesOf(description)) {
        inputs.push_back({release->arm64Folder, "the source folder"});
        if (!release->sharedPackage) inputs.push_back({release->arm32Folder, "the source folder"});
    }
    return inputs;
}

// Appends to problems without clearing it. A folder that cannot be read costs only its own
// remaining checks; the loop goes on with the next build or release.
void checkReleaseFiles(const CatalogueDescription& description, const PublicKey& key, const CommandOptions& options,
                       std::vector<std::string>& problems) {
    // Built even when there is no hub, which does no harm: releasesOf then leaves the hub out and
    // nothing uses it.
    const HubExpectation hubExpectation{description.site, toHex(key.data(), key.size()), description.hub.version};
    for (const ReleaseDescription* release : releasesOf(description)) {
        const std::string line = "line " + std::to_string(release->line) + " (" + releaseName(*release);
        // The hub has no id and skips this test.
        if (!release->id.empty() && !isKnownPluginId(release->id) && !options.allowIds.count(release->id))
            problems.push_back(line + "): plug-in id '" + release->id +
                               "' is not one the hub knows (name an intended one with --allow-id)");
        std::vector<std::pair<std::string, std::string>> builds;
        if (release->sharedPackage)
            builds.emplace_back(release->arm64Folder, "any");
        else
            builds = {{release->arm64Folder, "arm64"}, {release->arm32Folder, "arm32"}};
        for (const auto& [folder, build] : builds) {
            const std::string label = line + " " + (build == "any" ? "arm64+arm32" : build) + "): ";
            std::vector<std::string> files, emptyFolders;
            std::vector<FileSample> samples;
            std::string error;
            // Sampling needs the file list, so the order counts, and the checks below need both;
            // hence the skip to the next folder on failure.
            if (!listPackageFiles(folder, files, emptyFolders, error) || !sampleFiles(folder, files, samples, error)) {
                problems.push_back(label + error);
                continue;
            }
            checkEntryNames(files, label, problems);
            checkSecretsAndLitter(samples, options, label, problems);
            checkProcessors(samples, build, options, label, problems);
            std::vector<std::pair<std::string, std::string>> elfFiles;
            if (!readElfFiles(folder, samples, elfFiles, error)) {
                problems.push_back(label + error);
                continue;
            }
            // Compared by address, which works because releasesOf points at the description's own
            // hub and not at a copy.
            if (release == &description.hub) checkHubLibraries(elfFiles, hubExpectation, options, label, problems);
            std::string pluginJson;
            const std::string pluginJsonPath = folder + "/plugin.json";
            bool hasPluginJson = false;
            // Only a plugin.json at the top counts; one at sub/plugin.json does not match. Looking
            // in the samples first keeps a missing file apart from an unreadable one.
            for (const FileSample& sample : samples) hasPluginJson = hasPluginJson || sample.path == "plugin.json";
            if (hasPluginJson && !readLimitedFile(pluginJsonPath, kMaxPluginJsonBytes, "a plugin.json the hub reads",
                                                  pluginJson, error)) {
                problems.push_back(label + error);
                continue;
            }
            // A null pointer tells the package check that there is no plugin.json, which an empty
            // string could not, since the file may exist and be empty.
            if (release != &description.hub)
                checkPluginPackage(samples, elfFiles, hasPluginJson ? &pluginJson : nullptr, build, release->version,
                                   options, label, problems);
            else
                checkHubPackage(samples, elfFiles, hasPluginJson ? &pluginJson : nullptr, build, hubExpectation,
                                options, label, problems);
        }
    }
}

}  // namespace vesk::publish
