#pragma once
// The maker's signing keys as vesk-publish stores and reads them.
//
// Secret key file: the 64-byte Ed25519 secret key (32-byte seed, then the
// 32-byte public key) as 128 lower-case hex digits and a newline, mode 0600.
// Public key: 32 bytes as 64 hex digits, given on the command line or in a file.
#include <array>
#include <cstdint>
#include <string>

namespace vesk::publish {

using PublicKey = std::array<std::uint8_t, 32>;

// Holds a secret key and wipes it when it goes away.
class SecretKey {
public:
    SecretKey() = default;
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    std::array<std::uint8_t, 64> bytes{};
    PublicKey publicKey() const;
};

// A fresh key pair.
void generateKey(SecretKey& key);

// Creates path (never replacing an existing file) with mode 0600 and writes the key.
[[nodiscard]] bool writeNewSecretKeyFile(const std::string& path, const SecretKey& key, std::string& error);

// Reads and checks a secret key file: its format, and that its public half
// belongs to its seed. Error texts never contain key material.
[[nodiscard]] bool readSecretKeyFile(const std::string& path, SecretKey& key, std::string& error);

// 64 hex digits, or the name of a file holding them (a trailing newline allowed).
[[nodiscard]] bool readPublicKey(const std::string& textOrFile, PublicKey& key, std::string& error);

}  // namespace vesk::publish
