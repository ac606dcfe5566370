// vesk-publish pubkey: the public key of an existing secret key file.
#include <cstdio>

#include "base/Crypto.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish pubkey <secret-key-file>\n"
                 "\n"
                 "Prints the public key (64 hex digits) of a secret key file written by keygen: the one\n"
                 "to build into the hub (VESK_MANIFEST_PUBLIC_KEY) and to give to verify. Nothing of\n"
                 "the secret key is shown.\n\noptions:\n%s",
                 optionsUsage({}).c_str());
}

int runPubkey(const std::vector<std::string>& args) {
    CommandOptions options;
    // A result of zero or more is the exit status and ends the command here; only a negative one
    // goes on.
    const int ended = startCommand("pubkey", args, {}, 1, printUsage, options);
    if (ended >= 0) return ended;
    SecretKey key;
    std::string error;
    // positional[0] is taken without a size test here, so the call above must have made sure the
    // argument is there.
    if (!readSecretKeyFile(options.positional[0], key, error)) return reportFailure("pubkey", error);
    const PublicKey publicKey = key.publicKey();
    // The key goes to stdout as one bare line, so a script can capture it as it is.
    std::printf("%s\n", toHex(publicKey.data(), publicKey.size()).c_str());
    return 0;
}

// A namespace-scope object, set up as the program starts; nothing in this file calls runPubkey
// directly, it is only handed over here.
const CommandRegistration registration({
    "pubkey",
    "<secret-key-file>",
    "print the public key (64 hex digits) of an existing secret key file",
    runPubkey,
});

}  // namespace

}  // namespace vesk::publish
