#include "base/Crypto.h"

#include <sodium.h>

#include <cstring>

namespace vesk {

namespace {
// libsodium must be initialised once before use: 0 when it started, 1 when it
// already had; -1 when it could not (then its functions must not be used).
bool ensureSodium() {
    // Runs once, on the first call, even when several threads arrive together; a failed start is
    // remembered and not tried again.
    static const bool started = sodium_init() >= 0;
    return started;
}
}  // namespace

bool cryptoReady(std::string& error) {
    if (ensureSodium()) return true;
    error = "Crypto library (libsodium) failed to start";
    return false;
}

// 384 is the size of state_ in Blake2bStream, whose bytes are used in place as libsodium's own
// state type.
static_assert(sizeof(crypto_generichash_blake2b_state) <= 384, "BLAKE2b state does not fit");

bool ed25519Verify(const std::uint8_t* signature, const std::uint8_t* publicKey, const std::uint8_t* message,
                   std::size_t length) {
    if (!ensureSodium()) return false;
    return crypto_sign_ed25519_verify_detached(signature, message, length, publicKey) == 0;
}

// The header spells these sizes out itself, so a mismatch with libsodium has to stop the build
// here.
static_assert(crypto_sign_ed25519_PUBLICKEYBYTES == kEd25519PublicKeyLength, "Ed25519 public key length");
static_assert(crypto_sign_ed25519_SECRETKEYBYTES == kEd25519SecretKeyLength, "Ed25519 secret key length");
static_assert(crypto_sign_ed25519_SEEDBYTES == kEd25519SeedLength, "Ed25519 seed length");
static_assert(crypto_sign_ed25519_BYTES == kEd25519SignatureLength, "Ed25519 signature length");

bool ed25519KeyPair(std::uint8_t* publicKey, std::uint8_t* secretKey) {
    if (!ensureSodium()) return false;
    return crypto_sign_ed25519_keypair(publicKey, secretKey) == 0;
}

bool ed25519KeyPairFromSeed(std::uint8_t* publicKey, std::uint8_t* secretKey, const std::uint8_t* seed) {
    if (!ensureSodium()) return false;
    return crypto_sign_ed25519_seed_keypair(publicKey, secretKey, seed) == 0;
}

bool ed25519Sign(std::uint8_t* signature, const std::uint8_t* message, std::size_t length,
                 const std::uint8_t* secretKey) {
    if (!ensureSodium()) return false;
    // nullptr because the signature length is not asked for: it is fixed at 64.
    return crypto_sign_ed25519_detached(signature, nullptr, message, length, secretKey) == 0;
}

void wipeSecret(void* data, std::size_t length) { sodium_memzero(data, length); }

bool constantTimeEqual(const void* a, const void* b, std::size_t length) { return sodium_memcmp(a, b, length) == 0; }

Digest512 blake2b512(const void* data, std::size_t length) {
    ensureSodium();
    Digest512 digest{};
    crypto_generichash_blake2b(digest.data(), digest.size(), static_cast<const unsigned char*>(data), length, nullptr,
                               0);
    return digest;
}

Blake2bStream::Blake2bStream() {
    ensureSodium();
    // No key, and a 64-byte digest; finish has to ask for the same length.
    crypto_generichash_blake2b_init(reinterpret_cast<crypto_generichash_blake2b_state*>(state_), nullptr, 0, 64);
}

void Blake2bStream::update(const void* data, std::size_t length) {
    crypto_generichash_blake2b_update(reinterpret_cast<crypto_generichash_blake2b_state*>(state_),
                                      static_cast<const unsigned char*>(data), length);
}

// Closes the state, so call it once and feed nothing afterwards.
Digest512 Blake2bStream::finish() {
    Digest512 digest{};
    crypto_generichash_blake2b_final(reinterpret_cast<crypto_generichash_blake2b_state*>(state_), digest.data(),
                                     digest.size());
    return digest;
}

}  // namespace vesk
