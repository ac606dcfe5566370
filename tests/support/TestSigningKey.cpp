#include "tests/support/TestSigningKey.h"

#include <sodium.h>

#include <cstdlib>

#include "base/Hex.h"

namespace vesk::test {

TestSigningKey::TestSigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_ed25519_keypair(publicKey_.data(), secretKey_.data());
}

TestSigningKey::~TestSigningKey() { sodium_memzero(secretKey_.data(), secretKey_.size()); }

std::string TestSigningKey::publicKeyHex() const { return toHex(publicKey_.data(), publicKey_.size()); }

std::string TestSigningKey::signatureHex(const std::string& message) const {
    std::uint8_t signature[crypto_sign_ed25519_BYTES];
    crypto_sign_ed25519_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size(), secretKey_.data());
    return toHex(signature, sizeof signature);
}

std::string TestSigningKey::signManifest(const std::string& signedPart) const {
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
