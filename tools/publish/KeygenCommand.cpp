// vesk-publish keygen: a new signing key pair.
#include <cstdio>

#include "tools/publish/Commands.h"
#include "catalogue/Crypto.h"
#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

namespace {

int runKeygen(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vesk-publish keygen <secret-key-file>\n");
        return 2;
    }
    SecretKey key;
    generateKey(key);
    std::string error;
    if (!writeNewSecretKeyFile(args[0], key, error)) {
        std::fprintf(stderr, "vesk-publish keygen: %s\n", error.c_str());
        return 1;
    }
    const PublicKey publicKey = key.publicKey();
    // Only the public key is printed; the secret stays in its file.
    std::printf("%s\n", toHex(publicKey.data(), publicKey.size()).c_str());
    std::fprintf(stderr,
                 "vesk-publish keygen: secret key written to %s; keep it private. The public key printed on "
                 "standard output is the one to build into the hub (VESK_MANIFEST_PUBLIC_KEY).\n",
                 args[0].c_str());
    return 0;
}

const CommandRegistration registration({
    "keygen",
    "<secret-key-file>",
    "make a signing key pair: writes the secret key to a new file (mode 0600, 128 hex digits and a newline; an "
    "existing file is never overwritten) and prints the public key (64 hex digits)",
    runKeygen,
});

}  // namespace

}  // namespace vesk::publish
