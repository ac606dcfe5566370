// vesk-publish verify: does a signed manifest pass the hub's checks? Given a
// folder, checks a whole catalogue tree (see CatalogueVerify.h).
#include <cstdio>

#include "base/Hex.h"

#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "installer/FileHelpers.h"
#include "tools/publish/CatalogueDescription.h"
#include "tools/publish/CatalogueVerify.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/ManifestLines.h"
#include "tools/publish/ManifestSigning.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

namespace {

// startCommand and printUsage both work from this one set, so an option added here reaches the
// parsing and the help text together.
const std::set<std::string> kOptions = {"--allow-processor", "--allow-file", "--allow-id", "--allow-hub",
                                        "--allow-plugin"};

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish verify [options] <public-key-hex-or-file>...\n"
                 "                           <manifest-file-or-catalogue-folder>\n"
                 "\n"
                 "Checks a signed manifest the way the hub does (public key: 64 hex digits, or a file\n"
                 "holding them) and that every line reads as meant; exit 0 when it verifies, 1 otherwise\n"
                 "with every reason. Given a catalogue folder, also checks every package the manifest\n"
                 "names against the files there (size, fingerprint, contents: no secrets or litter,\n"
                 "libraries for their build, and a hub library built for this site, key and version,\n"
                 "at the top of the hub's package with a plugin.json naming its version), and every\n"
                 "other file the folder would serve: no secrets, .env files or litter there either.\n"
                 "Several public keys check a manifest or a folder as a hub trusting all of them does,\n"
                 "and name the key that verifies each sig line. The keys a manifest retires are shown.\n"
                 "\noptions:\n%s",
                 optionsUsage(kOptions).c_str());
}

// Hands back the value of reportFailure, so a caller can report an error and end with its exit
// code in one return.
int fail(const std::string& error) { return reportFailure("verify", error); }

// The verdict is what verifyCatalogueTree returns, not whether report.problems is empty. Notes and
// problems are printed before that verdict is looked at, so a failed run still shows both.
int verifyTree(const std::string& folder, const std::vector<PublicKey>& keys, const CommandOptions& options) {
    TreeReport report;
    const bool good = verifyCatalogueTree(folder, keys, options, report);
    for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
    for (const std::string& problem : report.problems) fail(problem);
    if (!good) return fail(std::to_string(report.problems.size()) + " problem(s) in the catalogue at " + folder);
    std::printf("verified catalogue %s: %s\n", folder.c_str(), report.summary.c_str());
    return 0;
}

// Keys are read first, then the target decides: a folder goes to verifyTree, a file through
// signature, site, lines and serial in that order. Each stage returns on failure, so the body is
// parsed only once a key has verified it, and the closing line with the counts means every stage
// has passed.
int runVerify(const std::vector<std::string>& args) {
    CommandOptions options;
    // The bounds leave room for at least one key and the target. The subtraction for keyCount
    // below relies on that, since with no positional argument it would wrap around.
    const int ended = startCommand("verify", args, kOptions, 2, printUsage, options, kMaxSigningKeys + 1);
    // A negative value means carry on; anything else is already the exit code.
    if (ended >= 0) return ended;
    endReadingOnInterruption("verify");
    std::string error;
    // The last positional argument is the target. With three of them keyCount is 2: positions 0
    // and 1 are keys, position 2 is the manifest or folder.
    const std::size_t keyCount = options.positional.size() - 1;
    const std::string& target = options.positional[keyCount];
    std::vector<PublicKey> keys(keyCount);
    std::string text;
    for (std::size_t k = 0; k < keyCount; ++k)
        if (!readPublicKey(options.positional[k], keys[k], error)) return fail(error);
    const PublicKey& key = keys.front();
    if (isDirectory(target)) {
        // Trailing slashes go, so cat// becomes cat, but the size test keeps a lone / as the root
        // folder.
        std::string folder = target;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return verifyTree(folder, keys, options);
    }
    if (!readLimitedFile(target, kMaxManifestBytes, "a manifest the hub fetches", text, error)) return fail(error);

    // Which key verifies which line, as a hub trusting them all tries them
    // (said when there is more than one of either).
    for (const std::string& note : signatureLineNotes(text, keys)) std::printf("%s\n", note.c_str());
    // Filled in by the key check; the parsing below reads this and not the raw text.
    std::string signedBody;
    ManifestKeyMatch match;
    if (!verifyManifestKeys(text, keys, std::vector<bool>(keyCount, false), signedBody, match)) {
        // verifyFailureReason takes a single key, so its detail is asked for only when one was
        // given; several keys share one general message.
        std::string reason = keyCount == 1 ? verifyFailureReason(text, key) : "no sig line verifies with a given key";
        return fail("NOT verified: " + (reason.empty() ? std::string("refused") : reason));
    }
    Manifest manifest;
    if (!parseManifest(signedBody, manifest))
        return fail("signature valid, but the manifest has no site line: the hub refuses it");
    // The hub compares site with its own origin byte for byte, and an origin is
    // "https://" and a host, nothing more.
    if (!isValidOrigin(manifest.site))
        return fail(
            "signature valid, but the site line is not https:// and a host alone (no path, no trailing /, "
            "no blank or CR): no hub accepts it");
    // Printed before the line checks, so retired keys are shown even when those checks fail the
    // manifest.
    for (const std::string& retired : manifest.retiredKeys) std::printf("retires key %s\n", retired.c_str());
    std::vector<std::string> problems;
    checkManifestLines(bodyBeforeSignatures(signedBody), options.allowIds, problems);
    if (!problems.empty()) {
        for (const std::string& problem : problems) fail(problem);
        return fail("signature valid, but " + std::to_string(problems.size()) +
                    " line(s) the hub would misread or refuse");
    }
    if (!manifest.hasSerial) return fail(kNoSerialReason);

    std::size_t plugins = 0, expansions = 0;
    // The conditional picks the counter to raise, and any kind other than plugin counts as an
    // expansion.
    for (const ManifestEntry& entry : manifest.entries) (entry.kind == "plugin" ? plugins : expansions) += 1;
    // Strings built inside the arguments live until the whole call ends, so their c_str() pointers
    // stay valid while printf reads them.
    std::printf("verified: site %s, date %s, %zu plugin line(s), %zu expansion line(s), %s, serial %s\n",
                manifest.site.c_str(), manifest.date.empty() ? "(none)" : manifest.date.c_str(), plugins, expansions,
                manifest.hasHub ? ("hub " + manifest.hubRelease.version).c_str() : "no hub line",
                manifest.hasSerial ? std::to_string(manifest.serial).c_str() : "(none)");
    return 0;
}

// Constructed during static initialisation, which puts the command into the table that main
// searches by name.
const CommandRegistration registration({
    "verify",
    "[options] <public-key-hex-or-file>...\n        <manifest-file-or-catalogue-folder>",
    "check a signed manifest the way the hub does (public key: 64 hex digits, or a file holding them); exit 0 when "
    "it verifies and names a usable site, 1 otherwise, with the reason. Given a catalogue folder, also checks "
    "every package the manifest names against the files there and reports every problem",
    runVerify,
});

}  // namespace

}  // namespace vesk::publish
