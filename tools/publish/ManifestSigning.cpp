/*
 * Signs manifest bodies and examines the signatures of finished manifests. A signature covers the
 * text before its own line, including the newline that ends the previous one, so layers nest: a
 * second key signs the body together with the first sig line. signManifestBody appends its line
 * without inspecting the body, so checkManifestBody has to be called beforehand. The reading
 * functions find signatures by searching for a newline, "sig" and a tab, and must cut the text
 * exactly where signing did.
 */
#include "tools/publish/ManifestSigning.h"

#include <vector>

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestLayout.h"
#include "catalogue/ManifestVerify.h"

namespace vesk::publish {

namespace {

const std::string magic = kManifestMagic;

std::size_t lineNumberAt(const std::string& text, std::size_t position) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < position && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
    return line;
}

}  // namespace

bool checkManifestBody(const std::string& body, std::string& error) {
    if (body.compare(0, magic.size(), magic) != 0) {
        // Ten characters are the eight of the first line plus CR and LF. This case is told apart
        // because the line looks right in an editor.
        error = body.compare(0, 10, "VESKHUB1\r\n") == 0
                    ? "the body has CRLF line ends; save it with LF (newline) line ends"
                    : "the body must start with the line VESKHUB1";
        return false;
    }
    const std::size_t cr = body.find('\r');
    if (cr != std::string::npos) {
        error = "line " + std::to_string(lineNumberAt(body, cr)) +
                " holds a carriage return (CR); save the body with LF (newline) line ends";
        return false;
    }
    // back() needs a non-empty body, which the comparison with magic has ensured. Without the
    // final newline, the appended sig line would run on from the last line.
    if (body.back() != '\n') {
        error = "the last line does not end with a newline (LF)";
        return false;
    }
    const std::size_t sig = body.find("\nsig\t");
    if (sig != std::string::npos) {
        // sig is the position of the newline before the line, so one is added to have that newline
        // counted.
        error = "line " + std::to_string(lineNumberAt(body, sig + 1)) +
                " is a sig line: give the body without its signature";
        return false;
    }
    Manifest manifest;
    if (!parseManifest(body, manifest)) {
        error = "the body has no site line (site, TAB, https:// and the host): the hub would refuse it";
        return false;
    }
    return true;
}

// The bytes signed are the whole body, final newline included, which is why the verifying
// functions pass p + 1 as the length.
std::string signManifestBody(const std::string& body, const SecretKey& key) {
    std::uint8_t signature[kEd25519SignatureLength];
    // libsodium's signing cannot fail once it is initialised (ensureCrypto).
    (void)ed25519Sign(signature, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), key.bytes.data());
    return body + "sig\t" + toHex(signature, sizeof signature) + "\n";
}

std::string signManifestLayers(const std::string& body, const std::vector<SecretKey>& keys) {
    std::string text = body;
    // Each round signs the result of the round before. With keys A and B, A signs the body and B
    // signs the body plus the line of A; with no keys the body comes back unchanged.
    for (const SecretKey& key : keys) text = signManifestBody(text, key);
    return text;
}

// Text without the magic line gives an empty result, the same as text without signatures.
std::vector<long> signatureLineKeys(const std::string& text, const std::vector<PublicKey>& keys) {
    std::vector<long> found;
    if (text.compare(0, magic.size(), magic) != 0) return found;
    for (std::size_t p = text.find("\nsig\t"); p != std::string::npos; p = text.find("\nsig\t", p + 1)) {
        std::size_t end = text.find('\n', p + 1);
        if (end == std::string::npos) end = text.size();
        std::vector<std::uint8_t> signature;
        long which = -1;
        // The hex starts five characters after p, past the newline, "sig" and the tab. A value
        // that is not hex or not 64 bytes long keeps -1, so the result still has one element per
        // sig line.
        if (decodeHex(text.substr(p + 5, end - p - 5), signature) && signature.size() == 64) {
            // The search stops at the first key that verifies, so a key given twice is reported by
            // its lower index.
            for (std::size_t k = 0; k < keys.size() && which < 0; ++k)
                if (ed25519Verify(signature.data(), keys[k].data(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                  p + 1))
                    which = static_cast<long>(k);
        }
        found.push_back(which);
    }
    return found;
}

std::vector<std::string> signatureLineNotes(const std::string& text, const std::vector<PublicKey>& keys) {
    std::vector<std::string> notes;
    const std::vector<long> lineKeys = signatureLineKeys(text, keys);
    // Notes are left out only when there are fewer than two lines and fewer than two keys; one
    // line tried against two keys still gets a note.
    if (lineKeys.size() < 2 && keys.size() < 2) return notes;
    for (std::size_t line = 0; line < lineKeys.size(); ++line) {
        const long k = lineKeys[line];
        notes.push_back("sig line " + std::to_string(line + 1) + " of " + std::to_string(lineKeys.size()) + ": " +
                        (k < 0 ? std::string("no given key verifies it")
                               : "verified by key " + toHex(keys[static_cast<std::size_t>(k)].data(), 32)));
    }
    return notes;
}

const char* const kNoSerialReason =
    "signature valid, but the manifest has no serial line: every hub that took a catalogue from this key refuses "
    "one without (an older catalogue could be served again in its place)";

std::string bodyBeforeSignatures(const std::string& signedPart) {
    const std::size_t first = signedPart.find("\nsig\t");
    // The one added keeps the newline before the first sig line, so the result ends as the body
    // did when it was signed.
    return first == std::string::npos ? signedPart : signedPart.substr(0, first + 1);
}

std::string verifyFailureReason(const std::string& text, const PublicKey& key) {
    if (text.compare(0, magic.size(), magic) != 0) {
        return text.compare(0, 10, "VESKHUB1\r\n") == 0
                   ? "bad magic: the first line ends in CR (CRLF line ends?)"
                   : "bad magic: the manifest does not start with the line VESKHUB1";
    }
    // Only the last sig line is examined, unlike in signatureLineKeys, so the key must be the one
    // that signed last. Earlier sig lines are part of the text it signed.
    const std::size_t p = text.rfind("\nsig\t");
    if (p == std::string::npos) return "no sig line (sig, TAB and 128 hex digits)";
    std::size_t end = text.find('\n', p + 1);
    if (end == std::string::npos) end = text.size();
    const std::string hex = text.substr(p + 5, end - p - 5);
    std::vector<std::uint8_t> signature;
    if (!decodeHex(hex, signature)) {
        return hex.find('\r') != std::string::npos ? "the signature is not hex: it ends in CR (CRLF line ends?)"
                                                   : "the signature is not hex digits";
    }
    if (signature.size() != 64) return "the signature has " + std::to_string(signature.size()) + " bytes, not 64";
    if (!ed25519Verify(signature.data(), key.data(), reinterpret_cast<const std::uint8_t*>(text.data()), p + 1))
        return "the signature does not match: another key signed it, or the text changed after signing";
    // An empty reason means that the signature verified with this key.
    return "";
}

}  // namespace vesk::publish
