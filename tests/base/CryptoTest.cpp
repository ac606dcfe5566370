// Ed25519 keys and signatures against RFC 8032's first test vector, and the
// helpers for secrets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "base/Hex.h"

namespace vesk {
namespace {

// EXPECT_TRUE is used because the fatal ASSERT macros need a function returning void. A failed
// decode is therefore reported but still returns whatever bytes hold, so a caller passing data()
// to a function that takes no length needs its own size check.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(decodeHex(hex, bytes)) << hex;
    return bytes;
}

// RFC 8032, section 7.1, TEST 1: the empty message.
const char kSeed[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char kPublicKey[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// The two literals join into 128 hex digits, which is 64 bytes. Neither half is a signature on its
// own.
const char kSignature[] =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
    "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";

TEST(Ed25519, TheSeedGivesTheKnownKeyPairAndSignature) {
    const std::vector<std::uint8_t> seed = fromHex(kSeed);
    // ed25519KeyPairFromSeed gets a bare pointer and no length, so a seed of the wrong size has to
    // end the test before the call.
    ASSERT_EQ(seed.size(), kEd25519SeedLength);
    std::uint8_t publicKey[kEd25519PublicKeyLength];
    std::uint8_t secretKey[kEd25519SecretKeyLength];
    ASSERT_TRUE(ed25519KeyPairFromSeed(publicKey, secretKey, seed.data()));
    EXPECT_EQ(toHex(publicKey, sizeof publicKey), kPublicKey);
    // The secret key is the seed followed by the public key.
    EXPECT_EQ(toHex(secretKey, sizeof secretKey), std::string(kSeed) + kPublicKey);

    std::uint8_t signature[kEd25519SignatureLength];
    const std::uint8_t* empty = secretKey;  // any address: no byte of it is read
    // Signing takes the full secret key, not the seed. Ed25519 signatures are deterministic, which
    // is why the result can be compared with a fixed text.
    ASSERT_TRUE(ed25519Sign(signature, empty, 0, secretKey));
    EXPECT_EQ(toHex(signature, sizeof signature), kSignature);
    EXPECT_TRUE(ed25519Verify(signature, publicKey, empty, 0));
}

TEST(Ed25519, VerifyRefusesAnythingChanged) {
    const std::vector<std::uint8_t> publicKey = fromHex(kPublicKey);
    const std::vector<std::uint8_t> signature = fromHex(kSignature);
    const std::uint8_t oneByte[] = {0x72};
    // The unchanged signature must pass first; otherwise the refusals below could come from a
    // badly decoded key or signature. Length 0 makes this the empty message although oneByte holds
    // a byte.
    EXPECT_TRUE(ed25519Verify(signature.data(), publicKey.data(), oneByte, 0));
    EXPECT_FALSE(ed25519Verify(signature.data(), publicKey.data(), oneByte, 1));  // another message
    // An Ed25519 signature is two 32-byte halves, R then S. Offsets 0 and 31 are the ends of R,
    // and 63 is the last byte of S.
    for (const std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
        SCOPED_TRACE(at);
        std::vector<std::uint8_t> changed = signature;
        // One flipped bit is the smallest possible change: at offset 0 the byte goes from 0xe5 to
        // 0xe4. Each round starts from a fresh copy, so the changes do not add up.
        changed[at] ^= 0x01;
        EXPECT_FALSE(ed25519Verify(changed.data(), publicKey.data(), oneByte, 0));
    }
    std::vector<std::uint8_t> otherKey = publicKey;
    otherKey[0] ^= 0x01;
    EXPECT_FALSE(ed25519Verify(signature.data(), otherKey.data(), oneByte, 0));
}

TEST(Ed25519, NewKeyPairsDifferAndSignWhatTheyVerify) {
    std::uint8_t publicA[kEd25519PublicKeyLength], secretA[kEd25519SecretKeyLength];
    std::uint8_t publicB[kEd25519PublicKeyLength], secretB[kEd25519SecretKeyLength];
    ASSERT_TRUE(ed25519KeyPair(publicA, secretA));
    ASSERT_TRUE(ed25519KeyPair(publicB, secretB));
    // sizeof gives the full key length here because publicA is a local array; on a pointer
    // parameter it would give the pointer's size.
    EXPECT_FALSE(constantTimeEqual(publicA, publicB, sizeof publicA));
    // The public half of a secret key is the public key.
    EXPECT_TRUE(constantTimeEqual(secretA + kEd25519SeedLength, publicA, sizeof publicA));

    const std::string message = "VESKHUB1\nsite\thttps://catalogue.invalid\n";
    // The pointer borrows message's storage, so message must stay alive and unmodified until the
    // last verify.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    std::uint8_t signature[kEd25519SignatureLength];
    ASSERT_TRUE(ed25519Sign(signature, bytes, message.size(), secretA));
    EXPECT_TRUE(ed25519Verify(signature, publicA, bytes, message.size()));
    // Only the key differs from the line above, so this refusal shows that the signature is tied
    // to its own key pair.
    EXPECT_FALSE(ed25519Verify(signature, publicB, bytes, message.size()));
}

TEST(Secrets, ConstantTimeEqualAndWipe) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"seed", "seed", true},
        {"seed", "Seed", false},  // first byte
        {"seed", "seeD", false},  // last byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        // Only a's length is passed, so both texts of a row must be equally long. The empty row
        // compares zero bytes and must count as equal.
        EXPECT_EQ(constantTimeEqual(c.a.data(), c.b.data(), c.a.size()), c.equal);
    }
    std::uint8_t secret[kEd25519SecretKeyLength];
    // Filling with 1, 2, 3 and so on leaves no byte zero beforehand, so each zero found afterwards
    // must come from wipeSecret.
    for (std::size_t i = 0; i < sizeof secret; ++i) secret[i] = static_cast<std::uint8_t>(i + 1);
    wipeSecret(secret, sizeof secret);
    for (const std::uint8_t byte : secret) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace vesk
