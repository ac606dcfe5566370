// vesk-publish keygen: a new signing key pair.
#include <cstdio>

#include "base/Crypto.h"
#include "tools/publish/CommandOptions.h"
#include "tools/publish/Commands.h"
#include "tools/publish/OutputFiles.h"
#include "tools/publish/SigningKeys.h"

namespace vesk::publish {

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vesk-publish keygen <secret-key-file>\n"
                 "\n"
                 "Makes a signing key pair: writes the secret key to a new file (mode 0600; an existing\n"
                 "file is never replaced, not even with --force) and prints the public key, the one to\n"
                 "build into the hub (VESK_MANIFEST_PUBLIC_KEY).\n\noptions:\n%s",
                 optionsUsage({}).c_str());
}

int runKeygen(const std::vector<std::string>& args) {
    CommandOptions options;
    const int ended = startCommand("keygen", args, {}, 1, printUsage, options);
    if (ended >= 0) return ended;
    std::string error;
    const std::string& path = options.positional[0];
    SecretKey key;
    generateKey(key);
    // Ctrl-C while the key is written must not leave its temporary behind:
    // the signal is taken once the file is complete (or has failed).
    stopWritingOnInterruption();
    const bool written = writeNewSecretKeyFile(path, key, error);
    endIfInterrupted("keygen", written, path);
    if (!written) return reportFailure("keygen", error);
    const PublicKey publicKey = key.publicKey();
    // Only the public key is printed; the secret stays in its file.
    std::printf("%s\n", toHex(publicKey.data(), publicKey.size()).c_str());
    std::fprintf(stderr,
                 "vesk-publish keygen: secret key written to %s; keep it private. The public key printed on "
                 "standard output is the one to build into the hub (VESK_MANIFEST_PUBLIC_KEY).\n",
                 path.c_str());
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
