// A manifest signed in layers, one "sig" line per key, read by a hub that
// trusts several keys: which line verifies with which key, what comes back
// as the signed part, and that the parser reads it as the catalogue.
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "tests/support/TestSigningKey.h"

namespace vesk {
namespace {

using test::TestSigningKey;

// Builds manifests that carry several signature lines and checks which line and key
// verifyManifestKeys settles on. Every table case starts from this one body, adds lines in order,
// each signing all the text before it, and then hands the text over with the hub's keys and their
// retired flags. The part that comes back is compared with the recorded prefix and parsed, and the
// single-key verifyManifest is run on the same text for comparison. Separate tests cover the
// number of lines tried, the arguments needed, and how the parser treats serial and retire lines.
const std::string keysBody = test::manifestBody({
    {"date", "2026-03-01"},
    {"site", test::kExampleSite},
    {"serial", "1765000000"},
    {"plugin", "VsGf", "c2", "1.4.0", "Grainfield", "c5", "/pkg/gf64", "1200", std::string(128, 'a'), "/pkg/gf32",
     "1100", std::string(128, 'b')},
});

// Three keys a hub may trust (oldest first) and one it never does.
const TestSigningKey& keyAt(char name) {
    // The statics are built on the first call and kept, so a letter means the same key when
    // signing and when verifying. Any letter other than A, B or C gives the stranger.
    static const TestSigningKey a, b, c, stranger;
    switch (name) {
        case 'A': return a;
        case 'B': return b;
        case 'C': return c;
        default: return stranger;
    }
}

// The damage is done to the hex text after signing, so the signature was good before it.
enum class Damage { none, cr, oddDigits, shortSignature };

struct Line {
    char signer;  // 'A', 'B', 'C' or 'X' (a key no hub trusts)
    Damage damage = Damage::none;
};

struct KeysCase {
    const char* name;
    std::vector<Line> lines;  // first to last
    // The position in this string is the key index: with "AB", a match on index 1 means key B.
    std::string trusted;      // the hub's keys, oldest first
    std::string retired;      // those of them it retired
    bool verifies;
    // These two stay 0 in refused cases, where the test returns before comparing them.
    std::size_t line = 0;      // the line that verifies, from 1
    char key = 0;              // with which key
    bool retiredOnly = false;  // refused because only a retired key verified
};

// GoogleTest finds this by argument lookup and prints the case name in failure messages instead of
// raw bytes.
void PrintTo(const KeysCase& value, std::ostream* out) { *out << value.name; }

std::string damaged(const std::string& signature, Damage damage) {
    switch (damage) {
        case Damage::cr: return signature + "\r";
        // Dropping one digit leaves an odd count that cannot form whole bytes. Dropping two, as
        // below, still decodes but gives one byte too few.
        case Damage::oddDigits: return signature.substr(1);
        case Damage::shortSignature: return signature.substr(2);
        case Damage::none: break;
    }
    return signature;
}

class VerifyManifestKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(VerifyManifestKeys, Verdict) {
    const KeysCase& c = GetParam();
    // Each line signs everything before it; prefixes[i] is the text before line i + 1.
    std::string text = keysBody;
    std::vector<std::string> prefixes;
    for (const Line& line : c.lines) {
        // The prefix is stored before the line is added. For lines B then A, prefixes[0] is the
        // bare body and prefixes[1] is the body plus B's line.
        prefixes.push_back(text);
        // The signature covers earlier lines as they stand, damage included, which is why a good
        // line after a damaged one still verifies.
        text += "sig\t" + damaged(keyAt(line.signer).signatureHex(text), line.damage) + "\n";
    }
    std::vector<ManifestKey> keys;
    std::vector<bool> retired;
    for (const char name : c.trusted) {
        keys.push_back(keyAt(name).publicKey());
        // Flags and keys are filled in step, so both share one index, and that index also fits
        // c.trusted.
        retired.push_back(c.retired.find(name) != std::string::npos);
    }

    // The marker text shows that a refusal leaves the output as it was.
    std::string signedBody = "untouched";
    ManifestKeyMatch match;
    ASSERT_EQ(verifyManifestKeys(text, keys, retired, signedBody, match), c.verifies);
    EXPECT_EQ(match.verified, c.verifies);
    EXPECT_EQ(match.retiredOnly, c.retiredOnly);
    if (!c.verifies) {
        EXPECT_EQ(signedBody, "untouched");
        return;
    }
    EXPECT_EQ(match.line, c.line);
    EXPECT_EQ(c.trusted[match.keyIndex], c.key);
    // Lines count from 1 and prefixes from 0. The signed part stops before the matching line, so
    // that line and all later ones are left out.
    ASSERT_EQ(signedBody, prefixes[c.line - 1]);

    // Earlier "sig" lines in the signed part are lines the parser ignores.
    Manifest manifest;
    ASSERT_TRUE(parseManifest(signedBody, manifest));
    EXPECT_EQ(manifest.site, test::kExampleSite);
    EXPECT_TRUE(manifest.hasSerial);
    EXPECT_EQ(manifest.serial, 1765000000u);
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(manifest.entries[0].id, "VsGf");

    // A hub of one key reads only the last line: it verifies exactly when
    // that line is good and signed by its key.
    const Line& last = c.lines.back();
    for (const char name : c.trusted) {
        std::string oldBody;
        const bool oldHubVerifies = verifyManifest(text, keyAt(name).publicKey(), oldBody);
        EXPECT_EQ(oldHubVerifies, last.signer == name && last.damage == Damage::none) << "old hub of key " << name;
        if (oldHubVerifies) {
            EXPECT_EQ(oldBody, prefixes.back());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyManifestKeys,
    ::testing::Values(
        KeysCase{"OneLine", {{'A'}}, "A", "", true, 1, 'A'},
        KeysCase{"OneLineSecondKey", {{'B'}}, "AB", "", true, 1, 'B'},
        KeysCase{"TwoLinesLastVerifies", {{'B'}, {'A'}}, "AB", "", true, 2, 'A'},
        KeysCase{"ThreeLinesLastVerifies", {{'C'}, {'B'}, {'A'}}, "ABC", "", true, 3, 'A'},
        KeysCase{"TrustedKeyOnTheFirstOfTwo", {{'A'}, {'X'}}, "A", "", true, 1, 'A'},
        KeysCase{"TrustedKeyOnTheFirstOfThree", {{'B'}, {'X'}, {'X'}}, "AB", "", true, 1, 'B'},
        KeysCase{"TrustedKeyInTheMiddle", {{'X'}, {'C'}, {'X'}}, "C", "", true, 2, 'C'},
        KeysCase{"EveryLineWrong", {{'X'}, {'X'}, {'X'}}, "ABC", "", false},
        KeysCase{"NoKeyOfTheHub", {{'C'}}, "AB", "", false},
        KeysCase{"CrOnTheLastLineFallsBack", {{'B'}, {'A', Damage::cr}}, "AB", "", true, 1, 'B'},
        KeysCase{"CrOnTheFirstLineSignedOver", {{'B', Damage::cr}, {'A'}}, "AB", "", true, 2, 'A'},
        KeysCase{"CrOnTheOnlyTrustedLine", {{'B', Damage::cr}, {'X'}}, "B", "", false},
        KeysCase{"OddDigitsOnTheLastLine", {{'B'}, {'A', Damage::oddDigits}}, "A", "", false},
        KeysCase{"OddDigitsOnTheFirstLine", {{'B', Damage::oddDigits}, {'X'}}, "AB", "", false},
        KeysCase{"ShortSignatureOnTheLastLine", {{'C'}, {'B'}, {'A', Damage::shortSignature}}, "ABC", "", true, 2, 'B'},
        KeysCase{
            "ShortSignatureOnTheMiddleLine", {{'C'}, {'B', Damage::shortSignature}, {'X'}}, "ABC", "", true, 1, 'C'},
        KeysCase{"RetiredKeyAlone", {{'A'}}, "AB", "A", false, 0, 0, true},
        KeysCase{"RetiredKeyLastNewKeyEarlier", {{'B'}, {'A'}}, "AB", "A", true, 1, 'B'},
        KeysCase{"RetiredKeyLastUntrustedEarlier", {{'X'}, {'A'}}, "AB", "A", false, 0, 0, true},
        KeysCase{"EveryKeyRetired", {{'B'}, {'A'}}, "AB", "AB", false, 0, 0, true}),
    [](const ::testing::TestParamInfo<KeysCase>& testCase) { return std::string(testCase.param.name); });

TEST(VerifyManifestKeysLimits, OnlyTheLastFewLinesAreTried) {
    // A line signed by the hub's key, buried under more lines than the hub tries.
    std::string text = keyAt('A').signManifest(keysBody);
    std::string signedBody;
    ManifestKeyMatch match;
    const std::vector<ManifestKey> keys = {keyAt('A').publicKey()};
    for (std::size_t i = 0; i < kMaxSignatureLinesTried - 1; ++i) text = keyAt('X').signManifest(text);
    ASSERT_TRUE(verifyManifestKeys(text, keys, {false}, signedBody, match));
    EXPECT_EQ(match.line, 1u);
    text = keyAt('X').signManifest(text);
    EXPECT_FALSE(verifyManifestKeys(text, keys, {false}, signedBody, match));
}

TEST(VerifyManifestKeysLimits, NeedsTheMagicAndOneFlagPerKey) {
    const std::string text = keyAt('A').signManifest(keysBody);
    std::string signedBody;
    ManifestKeyMatch match;
    const std::vector<ManifestKey> keys = {keyAt('A').publicKey()};
    // The accepted call comes first, so the next refusal is due to the missing flag alone.
    EXPECT_TRUE(verifyManifestKeys(text, keys, {false}, signedBody, match));
    EXPECT_FALSE(verifyManifestKeys(text, keys, {}, signedBody, match));
    // Here the counts agree at zero, but without a key nothing can verify.
    EXPECT_FALSE(verifyManifestKeys(text, {}, {}, signedBody, match));
    EXPECT_FALSE(verifyManifestKeys("veskhub1" + text.substr(8), keys, {false}, signedBody, match));
}

TEST(ParseTrustLines, SerialAndRetireLines) {
    const std::string key(64, 'c');
    struct Row {
        std::vector<std::vector<std::string>> lines;
        bool hasSerial;
        std::uint64_t serial;
        std::vector<std::string> retired;
    };
    // A bad line is skipped and does not fail the parse. The last good serial wins, so 5 then 7
    // gives 7, while 5 then "x" keeps 5. A retired key needs 64 hex digits and is stored in lower
    // case, and further fields on its line are ignored.
    const std::vector<Row> rows = {
        {{}, false, 0, {}},
        {{{"serial", "0"}}, true, 0, {}},
        {{{"serial", "18446744073709551615"}}, true, 18446744073709551615u, {}},
        {{{"serial", "18446744073709551616"}}, false, 0, {}},  // does not fit
        {{{"serial", "12a"}}, false, 0, {}},
        {{{"serial", " 12"}}, false, 0, {}},
        {{{"serial", "12\r"}}, false, 0, {}},
        {{{"serial", ""}}, false, 0, {}},
        {{{"serial"}}, false, 0, {}},
        {{{"serial", "5"}, {"serial", "7"}}, true, 7, {}},
        {{{"serial", "5"}, {"serial", "x"}}, true, 5, {}},
        {{{"Serial", "5"}}, false, 0, {}},
        {{{"retire", key}}, false, 0, {key}},
        {{{"retire", std::string(64, 'C')}}, false, 0, {key}},
        {{{"retire", std::string(63, 'c')}}, false, 0, {}},
        {{{"retire", std::string(63, 'c') + "g"}}, false, 0, {}},
        {{{"retire", key + "\r"}}, false, 0, {}},
        {{{"retire", key, "extra"}, {"retire", std::string(64, '1')}}, false, 0, {key, std::string(64, '1')}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::vector<std::string>> lines = {{"site", test::kExampleSite}};
        lines.insert(lines.end(), rows[i].lines.begin(), rows[i].lines.end());
        // A fresh manifest for each row keeps the serial or keys of an earlier row from showing up
        // in a later one.
        Manifest manifest;
        ASSERT_TRUE(parseManifest(test::manifestBody(lines), manifest)) << "row " << i;
        EXPECT_EQ(manifest.hasSerial, rows[i].hasSerial) << "row " << i;
        EXPECT_EQ(manifest.serial, rows[i].serial) << "row " << i;
        EXPECT_EQ(manifest.retiredKeys, rows[i].retired) << "row " << i;
    }
}

}  // namespace
}  // namespace vesk
