// The manifest's signature: which texts verify with which key, and exactly
// which bytes come back as the signed part.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "base/Hex.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "tests/support/TestSigningKey.h"

namespace vesk {
namespace {

using test::processSigningKey;
using test::TestSigningKey;

// The text that most cases sign. It starts with the eight characters VESKHUB1, which some cases
// swap through substr(8), and it ends in a newline, so a sig line can be appended directly.
const std::string body = test::manifestBody({
    {"date", "2026-03-01"},
    {"site", "https://catalogue.example.invalid"},
    {"plugin", "VsGf", "c2", "1.4.0", "Grainfield", "c5", "/pkg/gf64", "1200", std::string(128, 'a'), "/pkg/gf32",
     "1100", std::string(128, 'b')},
});

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. When "\n" becomes "\r\n", starting again at the
    // same place would find the new "\n" and never end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text is a function, so signing happens when the case runs and not while the table is being
// built.
struct Case {
    const char* name;
    std::function<std::string()> text;
    bool verifies;
    std::string signedPart;  // checked when the text verifies
};

// Test names show the case name, not its bytes.
void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }

class VerifyManifest : public ::testing::TestWithParam<Case> {};

TEST_P(VerifyManifest, Verdict) {
    const Case& c = GetParam();
    std::string signedBody;
    EXPECT_EQ(verifyManifest(c.text(), processSigningKey().publicKey(), signedBody), c.verifies);
    // The signed part is compared only after a success; what a refusal leaves in it is not checked
    // here.
    if (c.verifies) {
        EXPECT_EQ(signedBody, c.signedPart);
    }
}

// One key for the whole process: what these helpers sign is checked against the same key's public
// half.
const TestSigningKey& key() { return processSigningKey(); }
std::string signedManifest() { return key().signManifest(body); }
std::string signatureOf(const std::string& message) { return key().signatureHex(message); }

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyManifest,
    ::testing::Values(
        Case{"AsSigned", [] { return signedManifest(); }, true, body},
        Case{"UpperCaseSignature", [] { return body + "sig\t" + upper(signatureOf(body)) + "\n"; }, true, body},
        Case{"NoFinalNewline", [] { return body + "sig\t" + signatureOf(body); }, true, body},
        Case{"TextAfterTheSignatureLine", [] { return signedManifest() + std::string("x\0\xff", 3); }, true, body},
        Case{"LinesAfterTheSignatureLine", [] { return signedManifest() + "notes\nmore notes"; }, true, body},
        Case{"EarlierSigLineIsSignedText",
             [] {
                 // The line of zeros is no valid signature, but it is covered by the real one that
                 // follows. Only the last sig line is checked, and the earlier one comes back as
                 // part of the signed text.
                 const std::string withOldSignature = body + "sig\t" + std::string(128, '0') + "\n";
                 return key().signManifest(withOldSignature);
             },
             true, body + "sig\t" + std::string(128, '0') + "\n"},
        Case{"LastSigLineCounts", [] { return signedManifest() + "sig\t" + std::string(128, '0') + "\n"; }, false, ""},
        Case{"MagicAndSignatureOnly", [] { return key().signManifest("VESKHUB1\n"); }, true, "VESKHUB1\n"},
        Case{"CrlfLineEnds", [] { return replaceAll(signedManifest(), "\n", "\r\n"); }, false, ""},
        Case{"CrOnlyOnTheSignatureLine", [] { return body + "sig\t" + signatureOf(body) + "\r\n"; }, false, ""},
        Case{"LowerCaseMagic", [] { return key().signManifest("veskhub1" + body.substr(8)); }, false, ""},
        Case{"CrInTheMagicLine", [] { return key().signManifest("VESKHUB1\r" + body.substr(8)); }, false, ""},
        Case{"ShorterThanTheMagic", [] { return std::string("VESKHUB"); }, false, ""},
        Case{"Empty", [] { return std::string(); }, false, ""}, Case{"NoSignatureLine", [] { return body; }, false, ""},
        Case{"BlankInsteadOfTab", [] { return body + "sig " + signatureOf(body) + "\n"; }, false, ""},
        Case{"BlankAfterTheSignature", [] { return body + "sig\t" + signatureOf(body) + " \n"; }, false, ""},
        Case{"OddLengthSignature", [] { return body + "sig\t" + signatureOf(body).substr(1) + "\n"; }, false, ""},
        Case{"SignatureOf63Bytes", [] { return body + "sig\t" + signatureOf(body).substr(2) + "\n"; }, false, ""},
        Case{"SignatureOf65Bytes", [] { return body + "sig\t" + signatureOf(body) + "00\n"; }, false, ""},
        // One digit made no hex digit, whatever the signature (a random key's may hold no "a").
        Case{"NotHex", [] { return body + "sig\t" + "g" + signatureOf(body).substr(1) + "\n"; }, false, ""},
        Case{"SignedByAnotherKey",
             [] {
                 TestSigningKey other;
                 return other.signManifest(body);
             },
             false, ""}),
    [](const ::testing::TestParamInfo<Case>& testCase) { return std::string(testCase.param.name); });

TEST(VerifyManifestBytes, EveryChangedByteBeforeTheSignatureLineIsRefused) {
    const std::string good = signedManifest();
    // The position of the newline in front of the last sig line. That newline is the last signed
    // byte, so the loop runs up to and including it.
    const std::size_t signatureLine = good.rfind("\nsig\t");
    std::string signedBody;
    ASSERT_TRUE(verifyManifest(good, key().publicKey(), signedBody));
    for (std::size_t i = 0; i <= signatureLine; ++i) {
        std::string changed = good;
        // Flipping the lowest bit is sure to give a different byte; a newline, 0x0A, becomes 0x0B.
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_FALSE(verifyManifest(changed, key().publicKey(), signedBody)) << "byte " << i;
    }
}

TEST(VerifyManifestBytes, EveryChangedSignatureDigitIsRefused) {
    const std::string good = signedManifest();
    // Five characters, the newline, "sig" and the tab, lie between the match and the first digit.
    const std::size_t first = good.rfind("\nsig\t") + 5;
    std::string signedBody;
    for (std::size_t i = first; i < first + 128; ++i) {
        std::string changed = good;
        // The new character is again a hex digit and differs from the old one, so the refusal
        // comes from the signature itself and not from its format.
        changed[i] = changed[i] == '0' ? '1' : '0';
        EXPECT_FALSE(verifyManifest(changed, key().publicKey(), signedBody)) << "digit " << i - first;
    }
}

TEST(VerifyManifestBytes, AManifestWithoutSiteVerifiesButDoesNotParse) {
    std::string signedBody;
    // A valid signature says nothing about the content. Callers need both steps: verify first,
    // then parse the signed part and heed its result too.
    ASSERT_TRUE(verifyManifest(key().signManifest("VESKHUB1\n"), key().publicKey(), signedBody));
    Manifest manifest;
    EXPECT_FALSE(parseManifest(signedBody, manifest));
}

struct HexCase {
    const char* text;
    bool ok;
    std::vector<std::uint8_t> bytes;
};

TEST(DecodeHex, Table) {
    const std::vector<HexCase> cases = {
        {"", true, {}},       {"00", true, {0x00}}, {"0aFf", true, {0x0a, 0xff}},
        {"9A", true, {0x9a}}, {"abc", false, {7}},  // odd length: bytes untouched
        {"0g", false, {}},    {" 0", false, {}},    {"0\r", false, {}},
    };
    for (const HexCase& c : cases) {
        // The 7 is a marker that shows whether the output was touched. Text of odd length is
        // refused before anything is written, so the marker is still there.
        std::vector<std::uint8_t> bytes{7};
        EXPECT_EQ(decodeHex(c.text, bytes), c.ok) << c.text;
        // When a text of even length fails, the bytes are not compared here; the next test covers
        // what is left in them.
        if (c.ok || std::string(c.text).size() % 2 != 0) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(DecodeHex, AFailureAfterSomePairsKeepsTheBytesDecodedSoFar) {
    std::vector<std::uint8_t> bytes{7, 7, 7};
    // The pairs 01 and 02 are decoded, zz stops the work and 03 is never reached. The three old
    // bytes are gone as well, so after a failure the output is neither the old value nor a whole
    // new one.
    EXPECT_FALSE(decodeHex("0102zz03", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0x02}));
}

}  // namespace
}  // namespace vesk
