#pragma once
// The one place that talks to the crypto library: Ed25519 keys, signatures
// and their checks, BLAKE2b-512 fingerprints, and the care secrets need.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Hex.h"

namespace vesk {

using Digest512 = std::array<std::uint8_t, 64>;

// True once the crypto library has started (it is started on first use and
// only once). When it could not start, error says so and nothing that needs
// it may run: no signature can be trusted and no fingerprint checked.
[[nodiscard]] bool cryptoReady(std::string& error);

// Ed25519 sizes. A secret key is its 32-byte seed followed by its public key.
constexpr std::size_t kEd25519PublicKeyLength = 32;
constexpr std::size_t kEd25519SecretKeyLength = 64;
constexpr std::size_t kEd25519SeedLength = 32;
constexpr std::size_t kEd25519SignatureLength = 64;

// True when signature (64 bytes) is a valid Ed25519 signature of message under publicKey (32 bytes).
[[nodiscard]] bool ed25519Verify(const std::uint8_t* signature, const std::uint8_t* publicKey,
                                 const std::uint8_t* message, std::size_t length);

// A new key pair from the system's random source into publicKey (32 bytes)
// and secretKey (64 bytes). False, with nothing written, when the crypto
// library cannot start.
[[nodiscard]] bool ed25519KeyPair(std::uint8_t* publicKey, std::uint8_t* secretKey);

// The key pair a 32-byte seed always gives (publicKey 32 bytes, secretKey 64
// bytes). False, with nothing written, when the crypto library cannot start.
[[nodiscard]] bool ed25519KeyPairFromSeed(std::uint8_t* publicKey, std::uint8_t* secretKey, const std::uint8_t* seed);

// The 64-byte signature of message under secretKey (64 bytes). False, with
// nothing written, when the crypto library cannot start.
[[nodiscard]] bool ed25519Sign(std::uint8_t* signature, const std::uint8_t* message, std::size_t length,
                               const std::uint8_t* secretKey);

// Overwrites length bytes at data with zeros, in a way the compiler may not
// leave out as a store nobody reads: for secrets about to be freed.
void wipeSecret(void* data, std::size_t length);

// True when the length bytes at a and b are equal, taking the same time
// whichever byte differs, so a comparison with a secret tells nothing of it.
bool constantTimeEqual(const void* a, const void* b, std::size_t length);

// Unkeyed BLAKE2b with a 64-byte digest over data, in one call.
Digest512 blake2b512(const void* data, std::size_t length);

// The same hash fed piece by piece.
class Blake2bStream {
public:
    Blake2bStream();
    void update(const void* data, std::size_t length);
    Digest512 finish();

private:
    alignas(64) unsigned char state_[384];
};

// A digest as 128 lower-case hex digits.
inline std::string toHex(const Digest512& digest) { return toHex(digest.data(), digest.size()); }

}  // namespace vesk
