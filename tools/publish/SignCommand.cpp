// vesk-publish sign: a manifest body in, a signed manifest out.
#include <sys/stat.h>

#include <cstdio>

#include "tools/publish/Commands.h"
#include "catalogue/Crypto.h"
#include "tools/publish/ManifestSigning.h"
#include "catalogue/ManifestVerify.h"
#include "tools/publish/SigningKeys.h"
#include "tools/publish/WholeFile.h"

namespace vesk::publish {

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int fail(const std::string& error) {
    std::fprintf(stderr, "vesk-publish sign: %s\n", error.c_str());
    return 1;
}

int runSign(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vesk-publish sign <secret-key-file> <body-file> <out-file>\n");
        return 2;
    }
    const std::string& keyFile = args[0];
    const std::string& bodyFile = args[1];
    const std::string& outFile = args[2];
    if (sameFile(keyFile, outFile)) return fail("the out-file is the secret key file; give another name");

    SecretKey key;
    std::string body, error;
    if (!readSecretKeyFile(keyFile, key, error)) return fail(error);
    if (!readWholeFile(bodyFile, body, error)) return fail(error);
    if (!checkManifestBody(body, error)) return fail(bodyFile + ": " + error);

    const std::string manifest = signManifestBody(body, key);
    // Checked the way the hub checks it before anything is written.
    const PublicKey publicKey = key.publicKey();
    std::string signedBody;
    if (!verifyManifest(manifest, publicKey, signedBody) || signedBody != body)
        return fail("the signed manifest does not verify; nothing written");
    if (!replaceWholeFile(outFile, manifest, error)) return fail(error);

    std::printf("signed %s (%zu bytes) with public key %s\n", outFile.c_str(), manifest.size(),
                toHex(publicKey.data(), publicKey.size()).c_str());
    return 0;
}

const CommandRegistration registration({
    "sign",
    "<secret-key-file> <body-file> <out-file>",
    "sign a manifest body and write the signed manifest; the body must start with the line VESKHUB1, end every line "
    "with LF (no CR), name its site and hold no sig line, or it is refused",
    runSign,
});

}  // namespace

}  // namespace vesk::publish
