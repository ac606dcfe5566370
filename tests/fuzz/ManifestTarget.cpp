// The manifest reader on any text: verifyManifest with a fixed key, the text
// itself as a signed part for parseManifest, and the text signed properly,
// which must verify and give back exactly what was signed.
#include <array>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "installer/PackageFormat.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"

namespace vesk::fuzz {

namespace {

struct FixedKey {
    std::array<std::uint8_t, 32> publicKey{};
    std::array<std::uint8_t, 64> secretKey{};
    FixedKey() {
        std::array<std::uint8_t, 32> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0x5a ^ (i * 7));
        FUZZ_CHECK(ed25519KeyPairFromSeed(publicKey.data(), secretKey.data(), seed.data()));
    }
    std::string signatureHex(const std::string& message) const {
        std::array<std::uint8_t, 64> signature{};
        FUZZ_CHECK(ed25519Sign(signature.data(), reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                               secretKey.data()));
        return toHex(signature.data(), signature.size());
    }
};

const FixedKey& fixedKey() {
    static const FixedKey key;
    return key;
}

void checkParsed(const std::string& signedPart) {
    Manifest manifest;
    manifest.site = "left over";
    manifest.entries.resize(3);
    const bool read = parseManifest(signedPart, manifest);
    FUZZ_CHECK(read == !manifest.site.empty());
    for (const ManifestEntry& entry : manifest.entries) {
        FUZZ_CHECK(entry.kind == "plugin" || entry.kind == "expansion");
        // A folder the installer would take holds no control byte (a NUL would cut it).
        if (isValidFolderName(entry.folder))
            for (const char c : entry.folder) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
    FUZZ_CHECK(manifest.hasHub == (manifest.hubRelease.kind == "hub"));
}

void checkHex(const std::string& text) {
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    const bool decoded = decodeHex(text, bytes);
    bool allHex = text.size() % 2 == 0;
    for (char c : text) allHex = allHex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    FUZZ_CHECK(decoded == allHex);
    if (decoded) FUZZ_CHECK(bytes.size() == text.size() / 2);
}

}  // namespace

int manifestTarget(const std::uint8_t* data, std::size_t size) {
    const FixedKey& key = fixedKey();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // As fetched from the server.
    std::string body = "not touched";
    if (verifyManifest(text, key.publicKey, body)) {
        FUZZ_CHECK(body.size() >= 9 && text.compare(0, body.size(), body) == 0 && body.back() == '\n');
        FUZZ_CHECK(text.compare(body.size(), 4, "sig\t") == 0);
        checkParsed(body);
    }

    // As a signed part that passed verification.
    checkParsed(text);
    checkHex(text.substr(0, 160));

    // The text signed by the key's owner verifies, whatever it holds (an
    // earlier "sig" line included), and any changed byte before the
    // signature line spoils it.
    std::string signedPart = "VESKHUB1\n" + text;
    if (signedPart.back() != '\n') signedPart += '\n';
    const std::string signature = key.signatureHex(signedPart);
    const std::string manifestText = signedPart + "sig\t" + signature + "\n";
    std::string verifiedBody;
    FUZZ_CHECK(verifyManifest(manifestText, key.publicKey, verifiedBody));
    FUZZ_CHECK(verifiedBody == signedPart);
    FUZZ_CHECK(verifyManifest(signedPart + "sig\t" + signature, key.publicKey, verifiedBody));
    std::string changed = manifestText;
    const std::size_t position = size == 0 ? 0 : data[0] % signedPart.size();
    changed[position] = static_cast<char>(changed[position] ^ 0x20);
    FUZZ_CHECK(!verifyManifest(changed, key.publicKey, verifiedBody));
    return 0;
}

}  // namespace vesk::fuzz
