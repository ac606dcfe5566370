/*
 * Makes an Ed25519 key pair in memory and builds manifest text signed with it. manifestBody lays
 * out the lines, signManifest appends a signature over exactly those bytes, and processSigningKey
 * shares one key among its callers.
 */
#include "tests/support/TestSigningKey.h"

#include <cstdlib>

#include "base/Crypto.h"
#include "base/Hex.h"

namespace vesk::test {

TestSigningKey::TestSigningKey() {
    // A constructor has no result to check, so failing to make a key pair ends the process.
    if (!ed25519KeyPair(publicKey_.data(), secretKey_.data())) std::abort();
}

TestSigningKey::~TestSigningKey() { wipeSecret(secretKey_.data(), secretKey_.size()); }

std::string TestSigningKey::publicKeyHex() const { return toHex(publicKey_.data(), publicKey_.size()); }

std::string TestSigningKey::signatureHex(const std::string& message) const {
    std::uint8_t signature[kEd25519SignatureLength];
    // libsodium's signing cannot fail once it is initialised.
    (void)ed25519Sign(signature, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                      secretKey_.data());
    return toHex(signature, sizeof signature);
}

std::string TestSigningKey::signManifest(const std::string& signedPart) const {
    // The signed part must end with LF, as manifestBody's text does, for the signature to get a
    // line of its own.
    return signedPart + "sig\t" + signatureHex(signedPart) + "\n";
}

const TestSigningKey& processSigningKey() {
    static const TestSigningKey key;
    return key;
}

std::string manifestBody(const std::vector<std::vector<std::string>>& lines) {
    std::string text = "VESKHUB1\n";
    for (const auto& fields : lines) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
        text += "\n";
    }
    return text;
}

}  // namespace vesk::test
