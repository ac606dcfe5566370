// The manifest reader of a hub with several keys, on any text: whatever line
// it accepts verifies alone with the key it names, and the text signed in
// layers by two fixed keys verifies by the last key the hub has not retired.

#include <array>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/ManifestVerify.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"

namespace vesk::fuzz {

namespace {

struct FixedKeys {
    std::vector<ManifestKey> publicKeys;
    std::vector<std::array<std::uint8_t, 64>> secretKeys;
    FixedKeys() {
        for (std::uint8_t salt : {0x21, 0x6b}) {
            std::array<std::uint8_t, 32> seed{};
            for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(salt ^ (i * 13));
            ManifestKey publicKey{};
            std::array<std::uint8_t, 64> secretKey{};
            FUZZ_CHECK(ed25519KeyPairFromSeed(publicKey.data(), secretKey.data(), seed.data()));
            publicKeys.push_back(publicKey);
            secretKeys.push_back(secretKey);
        }
    }
    std::string signLayer(const std::string& text, std::size_t key) const {
        std::array<std::uint8_t, 64> signature{};
        FUZZ_CHECK(ed25519Sign(signature.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                               secretKeys[key].data()));
        return text + "sig\t" + toHex(signature.data(), signature.size()) + "\n";
    }
};

const FixedKeys& fixedKeys() {
    static const FixedKeys keys;
    return keys;
}

// An accepted line verifies on its own with the key named, exactly as a hub
// of that one key reads it when the line is the last.
void checkAccepted(const std::string& text, const std::vector<bool>& retired, const std::string& body,
                   const ManifestKeyMatch& match) {
    const FixedKeys& keys = fixedKeys();
    FUZZ_CHECK(match.verified && !match.retiredOnly && match.line >= 1);
    FUZZ_CHECK(match.keyIndex < keys.publicKeys.size() && !retired[match.keyIndex]);
    FUZZ_CHECK(body.size() >= 9 && text.compare(0, body.size(), body) == 0 && body.back() == '\n');
    FUZZ_CHECK(text.compare(body.size(), 4, "sig\t") == 0);
    std::size_t end = text.find('\n', body.size());
    if (end == std::string::npos) end = text.size();
    std::string alone;
    FUZZ_CHECK(verifyManifest(text.substr(0, end), keys.publicKeys[match.keyIndex], alone));
    FUZZ_CHECK(alone == body);
}

}  // namespace

int manifestKeysTarget(const std::uint8_t* data, std::size_t size) {
    const FixedKeys& keys = fixedKeys();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<bool> retired = {size > 0 && (data[0] & 1) != 0, size > 0 && (data[0] & 2) != 0};

    // As fetched from the server.
    std::string body = "not touched";
    ManifestKeyMatch match;
    if (verifyManifestKeys(text, keys.publicKeys, retired, body, match))
        checkAccepted(text, retired, body, match);
    else
        FUZZ_CHECK(body == "not touched" && !match.verified);

    // The text signed by the first key, then the second: the last line wins
    // unless its key is retired; every hub that knows only the second key
    // reads the same.
    std::string signedPart = "VESKHUB1\n" + text;
    if (signedPart.back() != '\n') signedPart += '\n';
    const std::string layered = keys.signLayer(keys.signLayer(signedPart, 0), 1);
    const bool verified = verifyManifestKeys(layered, keys.publicKeys, retired, body, match);
    FUZZ_CHECK(verified == !(retired[0] && retired[1]));
    FUZZ_CHECK(match.retiredOnly == (retired[0] && retired[1]));
    if (verified) {
        checkAccepted(layered, retired, body, match);
        FUZZ_CHECK(match.keyIndex == (retired[1] ? 0u : 1u));
        // The first layer's line is always right after the signed part.
        if (retired[1]) FUZZ_CHECK(body == signedPart);
    }
    std::string lastOnly;
    FUZZ_CHECK(verifyManifest(layered, keys.publicKeys[1], lastOnly));

    // A changed byte of the signed part spoils both lines.
    std::string changed = layered;
    const std::size_t position = size == 0 ? 0 : data[size - 1] % signedPart.size();
    changed[position] = static_cast<char>(changed[position] ^ 0x04);
    FUZZ_CHECK(!verifyManifestKeys(changed, keys.publicKeys, {false, false}, body, match));
    return 0;
}

}  // namespace vesk::fuzz
