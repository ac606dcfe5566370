// vesk-publish verify: does a signed manifest pass the hub's checks? Given a
// folder, checks a whole catalogue tree (see CatalogueVerify.h).
#include <cstdio>
#include <regex>

#include "tools/publish/CatalogueVerify.h"
#include "tools/publish/Commands.h"
#include "installer/FileHelpers.h"
#include "catalogue/Manifest.h"
#include "tools/publish/ManifestSigning.h"
#include "catalogue/ManifestVerify.h"
#include "tools/publish/SigningKeys.h"
#include "tools/publish/WholeFile.h"

namespace vesk::publish {

namespace {

int fail(const std::string& error) {
    std::fprintf(stderr, "vesk-publish verify: %s\n", error.c_str());
    return 1;
}

int verifyTree(const std::string& folder, const PublicKey& key) {
    TreeReport report;
    const bool good = verifyCatalogueTree(folder, key, report);
    for (const std::string& problem : report.problems)
        std::fprintf(stderr, "vesk-publish verify: %s\n", problem.c_str());
    if (!good)
        return fail(std::to_string(report.problems.size()) + " problem(s) in the catalogue at " + folder);
    std::printf("verified catalogue %s: %s\n", folder.c_str(), report.summary.c_str());
    return 0;
}

int runVerify(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr,
                     "usage: vesk-publish verify <public-key-hex-or-file> <manifest-file-or-catalogue-folder>\n");
        return 2;
    }
    PublicKey key{};
    std::string text, error;
    if (!readPublicKey(args[0], key, error)) return fail(error);
    if (isDirectory(args[1])) return verifyTree(args[1], key);
    if (!readWholeFile(args[1], text, error)) return fail(error);

    std::string signedBody;
    if (!verifyManifest(text, key, signedBody)) {
        std::string reason = verifyFailureReason(text, key);
        return fail("NOT verified: " + (reason.empty() ? std::string("refused") : reason));
    }
    Manifest manifest;
    if (!parseManifest(signedBody, manifest))
        return fail("signature valid, but the manifest has no site line: the hub refuses it");
    // The hub compares site with its own origin byte for byte, and an origin is
    // "https://" and a host, nothing more.
    static const std::regex origin("https://[^/\\s]+");
    if (!std::regex_match(manifest.site, origin))
        return fail("signature valid, but the site line is not https:// and a host alone (no path, no trailing /, "
                    "no blank or CR): no hub accepts it");

    std::size_t plugins = 0, expansions = 0;
    for (const ManifestEntry& entry : manifest.entries) (entry.kind == "plugin" ? plugins : expansions) += 1;
    std::printf("verified: site %s, date %s, %zu plugin line(s), %zu expansion line(s), %s\n", manifest.site.c_str(),
                manifest.date.empty() ? "(none)" : manifest.date.c_str(), plugins, expansions,
                manifest.hasHub ? ("hub " + manifest.hubRelease.version).c_str() : "no hub line");
    return 0;
}

const CommandRegistration registration({
    "verify",
    "<public-key-hex-or-file> <manifest-file-or-catalogue-folder>",
    "check a signed manifest the way the hub does (public key: 64 hex digits, or a file holding them); exit 0 when "
    "it verifies and names a usable site, 1 otherwise, with the reason. Given a catalogue folder, also checks "
    "every package the manifest names against the files there and reports every problem",
    runVerify,
});

}  // namespace

}  // namespace vesk::publish
