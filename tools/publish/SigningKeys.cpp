/*
 * Makes, stores and reads Ed25519 keys as hex text. A secret key is held in a SecretKey, which
 * wipes itself, and the text copies made on the way are wiped as soon as they have been used.
 * Reading a secret key also derives its public half again from the seed, so a key that was read
 * successfully is consistent. Functions that generate or derive keys start the crypto library
 * first; reading a public key is only decoding and does not need it.
 */
#include "tools/publish/SigningKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/ManifestVerify.h"
#include "installer/ReplaceFileDurably.h"
#include "tools/publish/InputFiles.h"

namespace vesk::publish {

namespace {

// Ends the process instead of reporting to the caller, which is what lets the key functions ignore
// the results of the library calls that follow.
void ensureCrypto() {
    std::string error;
    if (!cryptoReady(error)) {
        std::fprintf(stderr, "vesk-publish: the crypto library cannot start\n");
        std::exit(1);
    }
}

// True for an empty string too, so callers also test the length.
bool isHex(const std::string& text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Drops one final newline, the way an editor or echo leaves it.
std::string withoutFinalNewline(const std::string& text) {
    return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}

}  // namespace

SecretKey::~SecretKey() { wipeSecret(bytes.data(), bytes.size()); }

// Copies bytes 32 to 63, the stored public half, without calculating it. It is right only for a
// key that generateKey filled or readSecretKeyFile accepted.
PublicKey SecretKey::publicKey() const {
    PublicKey key;
    std::memcpy(key.data(), bytes.data() + 32, key.size());
    return key;
}

void generateKey(SecretKey& key) {
    ensureCrypto();
    std::uint8_t publicKey[kEd25519PublicKeyLength];
    // Cannot fail once libsodium is initialised.
    (void)ed25519KeyPair(publicKey, key.bytes.data());
}

bool writeNewSecretKeyFile(const std::string& path, const SecretKey& key, std::string& error) {
    // lstat rather than stat, so a symbolic link that points nowhere also counts as existing. This
    // is an early answer; the link() below is what decides if a file appears later.
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0) {
        error = path + " already exists; it is not overwritten";
        return false;
    }
    // Written beside the target and linked into place when complete: an
    // interrupted keygen never leaves half a key under the name, and link(),
    // unlike rename(), never replaces a file that appeared meanwhile.
    std::string pattern = path + ".tmp-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());  // mode 0600
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string temporary = name.data();
    std::string text = toHex(key.bytes.data(), key.bytes.size()) + "\n";
    // Holds the errno of the first step that failed. Later steps are then skipped, except close
    // and unlink, which must run either way.
    int failure = 0;
    if (fchmod(fd, 0600) != 0) failure = errno;
    if (failure == 0 && !writeAllBytes(fd, text)) failure = errno;
    wipeSecret(&text[0], text.size());
    // The data reaches the disk before the final name exists, so a crash cannot leave that name on
    // an empty file.
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::link(temporary.c_str(), path.c_str()) != 0) failure = errno;
    // After a successful link the file has two names and this drops the temporary one; after a
    // failure it deletes the incomplete file.
    unlink(temporary.c_str());
    if (failure != 0) {
        error = failure == EEXIST ? path + " already exists; it is not overwritten"
                                  : "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

bool readSecretKeyFile(const std::string& path, SecretKey& key, std::string& error) {
    ensureCrypto();
    std::string content;
    if (!readLimitedFile(path, kMaxKeyFileBytes, "a secret key file", content, error)) return false;
    std::string hex = withoutFinalNewline(content);
    wipeSecret(&content[0], content.size());
    std::vector<std::uint8_t> bytes;
    // Exactly 128 digits must remain once one newline is dropped. A CR LF ending leaves 129
    // characters and is refused.
    const bool decoded = hex.size() == 128 && isHex(hex) && decodeHex(hex, bytes);
    wipeSecret(&hex[0], hex.size());
    if (!decoded) {
        error = path + " is not a secret key file (128 hex digits and a newline, as keygen writes)";
        return false;
    }
    std::memcpy(key.bytes.data(), bytes.data(), key.bytes.size());
    wipeSecret(bytes.data(), bytes.size());

    // The public half must be the one the seed gives, or every signature would fail.
    std::uint8_t derivedPublic[kEd25519PublicKeyLength];
    SecretKey derived;
    // Cannot fail once libsodium is initialised; a wrong half shows below.
    (void)ed25519KeyPairFromSeed(derivedPublic, derived.bytes.data(), key.bytes.data());
    // key is already filled at this point, so a caller may use it only when the function returns
    // true.
    if (!constantTimeEqual(derivedPublic, key.bytes.data() + 32, sizeof derivedPublic)) {
        error = path + " is damaged: its public half does not match its secret half";
        return false;
    }

    struct stat info;
    // The mask covers all group and other permissions: mode 0640 brings the warning, 0600 does
    // not. It is only a warning, and the key is still accepted.
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
        std::fprintf(stderr, "vesk-publish: warning: %s can be read by other users (chmod 600 %s)\n", path.c_str(),
                     path.c_str());
    return true;
}

bool readPublicKey(const std::string& textOrFile, PublicKey& key, std::string& error) {
    std::string hex = textOrFile;
    struct stat given;
    // Text made only of hex digits may also be a file name: "cafe" is read as a file if one exists
    // and refused here if not. Exactly 64 digits are taken as the key itself, even if a file has
    // that name.
    if (!hex.empty() && isHex(hex) && hex.size() != 64 && ::stat(hex.c_str(), &given) != 0) {
        // Never echoed: it may be the secret key given in the public key's place.
        error = hex.size() == 128
                    ? "the key given is 128 hex digits, a secret key's length; give the public key "
                      "(64 hex digits) and keep the secret one private"
                    : "the key given is " + std::to_string(hex.size()) +
                          " hex digits; a public key has 64 (neither a public key nor a file holding one)";
        return false;
    }
    if (!(hex.size() == 64 && isHex(hex))) {
        std::string content, readError;
        // Kept apart from error because its text is quoted inside the longer message.
        if (!readLimitedFile(textOrFile, kMaxKeyFileBytes, "a public key file", content, readError)) {
            error = textOrFile + " is neither a public key (64 hex digits) nor a file holding one (" + readError + ")";
            return false;
        }
        hex = withoutFinalNewline(content);
        wipeSecret(&content[0], content.size());
        // Told apart from other bad content so that the maker learns which file was mixed up; the
        // digits are wiped and not shown.
        if (hex.size() == 128 && isHex(hex)) {
            wipeSecret(&hex[0], hex.size());
            error = textOrFile + " holds a secret key; give the public key (64 hex digits) instead";
            return false;
        }
        if (!(hex.size() == 64 && isHex(hex))) {
            error = textOrFile + " does not hold a public key (64 hex digits)";
            return false;
        }
    }
    std::vector<std::uint8_t> bytes;
    (void)decodeHex(hex, bytes);  // 64 hex digits, checked above
    std::memcpy(key.data(), bytes.data(), key.size());
    return true;
}

}  // namespace vesk::publish
