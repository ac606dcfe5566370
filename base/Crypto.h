#pragma once
// The one place that talks to the crypto library: Ed25519 signature checks
// and BLAKE2b-512 fingerprints.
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
bool cryptoReady(std::string& error);

// True when signature (64 bytes) is a valid Ed25519 signature of message under publicKey (32 bytes).
bool ed25519Verify(const std::uint8_t* signature, const std::uint8_t* publicKey, const std::uint8_t* message,
                   std::size_t length);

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
