// vesk-publish sign: a manifest body in, a signed manifest out.
#include <sys/stat.h>

#include <cstdio>

#include "base/Crypto.h"
#include "catalogue/ManifestVerify.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/ManifestLines.h"
#include "tools/publish/ManifestSigning.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/SigningKeys.h"
#include "tools/publish/WholeFile.h"

namespace vesk::publish {

namespace {

// Used both to parse the arguments and to build the usage text, so an option added here reaches
// both.
const std::set<std::string> kOptions = {"--force", "--allow-id"};

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish sign [options] <secret-key-file>... <body-file> <out-file>\n"
                 "\n"
                 "Signs a manifest body and writes the signed manifest. The body must start with the line\n"
                 "VESKHUB1, end every line with LF (no CR), name its site (https:// and a host) and hold\n"
                 "no sig line; every line must be one the hub reads as meant, with real dates and plug-in\n"
                 "ids the hub knows. A manifest over 1 MiB is refused: the hub never fetches it. An\n"
                 "existing <out-file> is kept unless --force.\n"
                 "\n"
                 "Several secret keys write one sig line each, in the order given, each signing\n"
                 "everything before it. While moving to a new key, give the new key first and the\n"
                 "old one last: hubs that trust only the old key read only the last line.\n"
                 "\noptions:\n%s",
                 optionsUsage(kOptions).c_str());
}

// Reads, checks, signs and verifies wholly in memory before any output file is created, so a
// refusal on the way leaves the disk as it was.
int runSign(const std::vector<std::string>& args) {
    CommandOptions options;
    // At least 3 arguments are one key, the body and the output; at most, kMaxSigningKeys keys and
    // the same two files. A result of zero or more is the exit code to return at once.
    const int ended = startCommand("sign", args, kOptions, 3, printUsage, options, kMaxSigningKeys + 2);
    if (ended >= 0) return ended;
    std::string error;
    // The last two arguments are the files and the rest are keys: with four arguments keyCount is
    // 2, the body is argument 2 and the output argument 3. The subtraction relies on the minimum
    // given to startCommand.
    const std::size_t keyCount = options.positional.size() - 2;
    const std::string& bodyFile = options.positional[keyCount];
    const std::string& outFile = options.positional[keyCount + 1];
    // The body and each key file are listed with a description, so that an output path naming one
    // of them is refused before any key is read.
    std::vector<InputPlace> inputs{{bodyFile, "the body file"}};
    for (std::size_t k = 0; k < keyCount; ++k) inputs.push_back({options.positional[k], "the secret key file"});
    if (!checkOutputSparesInputs(outFile, inputs, error)) return reportFailure("sign", error);
    // Sized at once and filled in place, because SecretKey cannot be copied and the vector could
    // not grow. Its destructor wipes the keys on every return below.
    std::vector<SecretKey> keys(keyCount);
    std::vector<PublicKey> publicKeys;
    for (std::size_t k = 0; k < keyCount; ++k) {
        const std::string& keyFile = options.positional[k];
        if (!readSecretKeyFile(keyFile, keys[k], error)) return reportFailure("sign", error);
        publicKeys.push_back(keys[k].publicKey());
        // Compares the new key with those before it by their public halves, so the same key in two
        // differently named files is still noticed.
        for (std::size_t earlier = 0; earlier < k; ++earlier)
            if (publicKeys[earlier] == publicKeys[k])
                return reportFailure("sign", keyFile + " is the same key as " + options.positional[earlier]);
    }

    std::string body;
    if (!readLimitedFile(bodyFile, kMaxManifestBytes, "a manifest body", body, error))
        return reportFailure("sign", error);
    if (!checkManifestBody(body, error)) return reportFailure("sign", bodyFile + ": " + error);
    std::vector<std::string> problems;
    // Problems are collected rather than stopping at the first, so the maker sees all of them in
    // one run; the last message gives their number.
    checkManifestLines(body, options.allowIds, problems);
    if (!problems.empty()) {
        for (const std::string& problem : problems) reportFailure("sign", bodyFile + ": " + problem);
        return reportFailure(
            "sign", std::to_string(problems.size()) + " line(s) the hub would misread or refuse; nothing written");
    }

    const std::string manifest = signManifestLayers(body, keys);
    // The body passed this same limit when read, but the sig lines add to it, so a body just under
    // the limit can still end up too large.
    if (manifest.size() > kMaxManifestBytes)
        return reportFailure("sign", "the signed manifest would be " + std::to_string(manifest.size()) +
                                         " bytes; the hub fetches at most " + std::to_string(kMaxManifestBytes) +
                                         "; nothing written");
    // Checked the way the hub checks it before anything is written: the last
    // line as every hub reads it, and each line by its own key.
    std::string signedBody;
    // The key index expected for each sig line in order, so three keys give 0, 1, 2. A missing,
    // extra or misplaced line makes the comparison below fail.
    std::vector<long> expected(keyCount);
    for (std::size_t k = 0; k < keyCount; ++k) expected[k] = static_cast<long>(k);
    // The last key is the one checked alone, as its line is the one hubs that trust only the old
    // key read.
    if (!verifyManifest(manifest, publicKeys.back(), signedBody) || signatureLineKeys(manifest, publicKeys) != expected)
        return reportFailure("sign", "the signed manifest does not verify; nothing written");
    if (!checkOutputFile(outFile, options.force, OutputKind::signedManifest, error))
        return reportFailure("sign", error);
    stopWritingOnInterruption();
    std::string temporary;
    // If creation fails, the temporary name may still be empty, which is why the removal below
    // tests it. A failed write leaves a name to remove.
    bool written = createTemporaryFile(outFile, temporary, error) && writeWholeFile(temporary, manifest, error);
    if (!written && !temporary.empty()) std::remove(temporary.c_str());
    written = written && commitTemporaryFile(temporary, outFile, options.force, OutputKind::signedManifest, error);
    // Comes after the temporary file has been either moved into place or given up, and before the
    // ordinary failure message.
    endIfInterrupted("sign", written, outFile);
    if (!written) return reportFailure("sign", error);

    std::printf("signed %s (%zu bytes)", outFile.c_str(), manifest.size());
    // Keys are listed in signing order: "with" introduces the first and ", then" each later one.
    for (std::size_t k = 0; k < keyCount; ++k)
        std::printf("%s public key %s", k == 0 ? " with" : ", then", toHex(publicKeys[k].data(), 32).c_str());
    std::printf("\n");
    return 0;
}

const CommandRegistration registration({
    "sign",
    "[--force] [--allow-id ID] <secret-key-file>... <body-file> <out-file>",
    "sign a manifest body and write the signed manifest, one sig line per key (the old key last while moving to "
    "a new one); the body must start with the line VESKHUB1, end every line "
    "with LF (no CR), name its site and hold no sig line, and every line must be one the hub reads, or it is refused",
    runSign,
});

}  // namespace

}  // namespace vesk::publish
