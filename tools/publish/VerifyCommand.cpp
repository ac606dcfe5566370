// vesk-publish verify: does a signed manifest pass the hub's checks?
#include <cstdio>
#include <regex>

#include "Commands.h"
#include "Manifest.h"
#include "ManifestSigning.h"
#include "ManifestVerify.h"
#include "SigningKeys.h"
#include "WholeFile.h"

namespace vesk::publish {

namespace {

int fail(const std::string& error) {
    std::fprintf(stderr, "vesk-publish verify: %s\n", error.c_str());
    return 1;
}

int runVerify(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vesk-publish verify <public-key-hex-or-file> <manifest-file>\n");
        return 2;
    }
    PublicKey key{};
    std::string text, error;
    if (!readPublicKey(args[0], key, error)) return fail(error);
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
    "<public-key-hex-or-file> <manifest-file>",
    "check a signed manifest the way the hub does (public key: 64 hex digits, or a file holding them); exit 0 when "
    "it verifies and names a usable site, 1 otherwise, with the reason",
    runVerify,
});

}  // namespace

}  // namespace vesk::publish
