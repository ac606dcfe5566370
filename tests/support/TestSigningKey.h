#pragma once
// An Ed25519 key pair made at run time for tests, and manifests signed with it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::test {

class TestSigningKey {
public:
    // A fresh key pair.
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    const std::array<std::uint8_t, 32>& publicKey() const { return publicKey_; }
    // 64 lower-case hex digits.
    std::string publicKeyHex() const;
    // The 64-byte signature of message as 128 lower-case hex digits.
    std::string signatureHex(const std::string& message) const;
    // signedPart followed by "sig", TAB, the signature of signedPart and LF.
    std::string signManifest(const std::string& signedPart) const;

private:
    std::array<std::uint8_t, 32> publicKey_{};
    std::array<std::uint8_t, 64> secretKey_{};
};

// One key pair for the whole test process.
const TestSigningKey& processSigningKey();

// "VESKHUB1" LF, then each line's fields joined by TAB and ended by LF.
std::string manifestBody(const std::vector<std::vector<std::string>>& lines);

// The site line's origin of the tests' manifests.
inline const std::string kExampleSite = "https://catalogue.example.invalid";

}  // namespace vesk::test
