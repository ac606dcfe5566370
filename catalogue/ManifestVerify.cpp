#include "catalogue/ManifestVerify.h"

#include "base/Crypto.h"
#include "base/Hex.h"

namespace vesk {

namespace {

const char magic[] = "VESKHUB1\n";
const std::size_t magicLength = sizeof(magic) - 1;
const char signatureMarker[] = "\nsig\t";
const std::size_t signatureMarkerLength = sizeof(signatureMarker) - 1;

}  // namespace

bool verifyManifest(const std::string& text, const std::array<std::uint8_t, 32>& key, std::string& signedBody) {
    if (text.size() < magicLength || text.compare(0, magicLength, magic) != 0) return false;

    // The last signature line counts; an earlier one is part of the signed text.
    const std::size_t p = text.rfind(signatureMarker);
    if (p == std::string::npos) return false;
    signedBody.assign(text, 0, p + 1);

    const std::size_t start = p + signatureMarkerLength;
    std::size_t end = text.find('\n', p + 1);
    if (end == std::string::npos) end = text.size();

    std::vector<std::uint8_t> signature;
    if (!decodeHex(text.substr(start, end - start), signature)) return false;
    if (signature.size() != 64) return false;

    return ed25519Verify(signature.data(), key.data(), reinterpret_cast<const std::uint8_t*>(signedBody.data()),
                         signedBody.size());
}

}  // namespace vesk
