// vesk-publish sign: a manifest body in, a signed manifest out.
#include <sys/stat.h>

#include <cstdio>

#include "base/Crypto.h"
#include "catalogue/ManifestVerify.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/ManifestLines.h"
#include "tools/publish/ManifestSigning.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/SigningKeys.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/WholeFile.h"

namespace vesk::publish {

namespace {

const std::set<std::string> kOptions = {"--force", "--allow-id"};

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish sign [options] <secret-key-file> <body-file> <out-file>\n"
                 "\n"
                 "Signs a manifest body and writes the signed manifest. The body must start with the line\n"
                 "VESKHUB1, end every line with LF (no CR), name its site (https:// and a host) and hold\n"
                 "no sig line; every line must be one the hub reads as meant, with real dates and plug-in\n"
                 "ids the hub knows. A manifest over 1 MiB is refused: the hub never fetches it. An\n"
                 "existing <out-file> is kept unless --force.\n\noptions:\n%s",
                 optionsUsage(kOptions).c_str());
}

int runSign(const std::vector<std::string>& args) {
    CommandOptions options;
    const int ended = startCommand("sign", args, kOptions, 3, printUsage, options);
    if (ended >= 0) return ended;
    std::string error;
    const std::string& keyFile = options.positional[0];
    const std::string& bodyFile = options.positional[1];
    const std::string& outFile = options.positional[2];
    if (!checkOutputSparesInputs(outFile, {{keyFile, "the secret key file"}, {bodyFile, "the body file"}}, error))
        return reportFailure("sign", error);

    SecretKey key;
    std::string body;
    if (!readSecretKeyFile(keyFile, key, error)) return reportFailure("sign", error);
    if (!readLimitedFile(bodyFile, kMaxManifestBytes, "a manifest body", body, error)) return reportFailure("sign", error);
    if (!checkManifestBody(body, error)) return reportFailure("sign", bodyFile + ": " + error);
    std::vector<std::string> problems;
    checkManifestLines(body, options.allowIds, problems);
    if (!problems.empty()) {
        for (const std::string& problem : problems) reportFailure("sign", bodyFile + ": " + problem);
        return reportFailure("sign", std::to_string(problems.size()) +
                                         " line(s) the hub would misread or refuse; nothing written");
    }

    const std::string manifest = signManifestBody(body, key);
    if (manifest.size() > kMaxManifestBytes)
        return reportFailure("sign", "the signed manifest would be " + std::to_string(manifest.size()) +
                                         " bytes; the hub fetches at most " + std::to_string(kMaxManifestBytes) +
                                         "; nothing written");
    // Checked the way the hub checks it before anything is written.
    const PublicKey publicKey = key.publicKey();
    std::string signedBody;
    if (!verifyManifest(manifest, publicKey, signedBody) || signedBody != body)
        return reportFailure("sign", "the signed manifest does not verify; nothing written");
    if (!checkOutputFile(outFile, options.force, OutputKind::signedManifest, error)) return reportFailure("sign", error);
    stopWritingOnInterruption();
    std::string temporary;
    bool written = createTemporaryFile(outFile, temporary, error) && writeWholeFile(temporary, manifest, error);
    if (!written && !temporary.empty()) std::remove(temporary.c_str());
    written = written && commitTemporaryFile(temporary, outFile, options.force, OutputKind::signedManifest, error);
    endIfInterrupted("sign", written, outFile);
    if (!written) return reportFailure("sign", error);

    std::printf("signed %s (%zu bytes) with public key %s\n", outFile.c_str(), manifest.size(),
                toHex(publicKey.data(), publicKey.size()).c_str());
    return 0;
}

const CommandRegistration registration({
    "sign",
    "[--force] [--allow-id ID] <secret-key-file> <body-file> <out-file>",
    "sign a manifest body and write the signed manifest; the body must start with the line VESKHUB1, end every line "
    "with LF (no CR), name its site and hold no sig line, and every line must be one the hub reads, or it is refused",
    runSign,
});

}  // namespace

}  // namespace vesk::publish
