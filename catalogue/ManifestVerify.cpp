#include "catalogue/ManifestVerify.h"

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/ManifestLayout.h"

namespace vesk {

namespace {

const char signatureMarker[] = "\nsig\t";
const std::size_t signatureMarkerLength = sizeof(signatureMarker) - 1;

bool hasMagic(const std::string& text) {
    return text.size() >= kManifestMagicLength && text.compare(0, kManifestMagicLength, kManifestMagic) == 0;
}

// The signature of the "sig" line whose leading LF stands at p; false when it
// is not 128 hex digits up to the next LF or the end.
bool readSignature(const std::string& text, std::size_t p, std::vector<std::uint8_t>& signature) {
    const std::size_t start = p + signatureMarkerLength;
    // The search starts past p because the marker itself begins with an LF. With p = 100 the hex
    // starts at 105.
    std::size_t end = text.find('\n', p + 1);
    if (end == std::string::npos) end = text.size();
    return decodeHex(text.substr(start, end - start), signature) && signature.size() == 64;
}

bool signs(const std::vector<std::uint8_t>& signature, const ManifestKey& key, const std::string& text,
           std::size_t length) {
    return ed25519Verify(signature.data(), key.data(), reinterpret_cast<const std::uint8_t*>(text.data()), length);
}

}  // namespace

bool verifyManifest(const std::string& text, const ManifestKey& key, std::string& signedBody) {
    if (!hasMagic(text)) return false;

    // The last signature line counts; an earlier one is part of the signed text.
    const std::size_t p = text.rfind(signatureMarker);
    if (p == std::string::npos) return false;
    signedBody.assign(text, 0, p + 1);

    std::vector<std::uint8_t> signature;
    if (!readSignature(text, p, signature)) return false;
    return signs(signature, key, signedBody, signedBody.size());
}

bool verifyManifestKeys(const std::string& text, const std::vector<ManifestKey>& keys, const std::vector<bool>& retired,
                        std::string& signedBody, ManifestKeyMatch& match) {
    match = ManifestKeyMatch{};
    if (!hasMagic(text) || retired.size() != keys.size()) return false;

    // Every "sig" line's position, first to last; only the last few are tried.
    std::vector<std::size_t> lines;
    for (std::size_t p = text.find(signatureMarker); p != std::string::npos; p = text.find(signatureMarker, p + 1))
        lines.push_back(p);
    const std::size_t tried = lines.size() < kMaxSignatureLinesTried ? lines.size() : kMaxSignatureLinesTried;
    for (std::size_t back = 0; back < tried; ++back) {
        const std::size_t number = lines.size() - back;
        const std::size_t p = lines[number - 1];
        std::vector<std::uint8_t> signature;
        if (!readSignature(text, p, signature)) continue;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!signs(signature, keys[k], text, p + 1)) continue;
            if (retired[k]) {
                if (!match.retiredOnly || k > match.retiredIndex) match.retiredIndex = k;
                match.retiredOnly = true;
                continue;
            }
            match = ManifestKeyMatch{};
            match.verified = true;
            match.keyIndex = k;
            match.line = number;
            signedBody.assign(text, 0, p + 1);
            return true;
        }
    }
    return false;
}

}  // namespace vesk
