// vesk-publish keygen, sign and verify, run as the maker runs them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "base/Hex.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"

namespace vesk {
namespace {

using test::ProgramResult;
using test::readFile;
using test::writeFile;

const std::string site = "https://catalogue.example.invalid";

// A body that passes all of the tool's own checks, serial included, so tests that expect success
// can sign and verify it unchanged.
const std::string body = test::manifestBody({
    {"date", "2026-03-01"},
    {"site", site},
    {"serial", "1772323200"},
    {"plugin", "VsGf", "c2", "1.4.0", "Studio Vesk - VST - Grainfield", "c5", "/pkg/gf64", "1200",
     std::string(128, 'a'), "/pkg/gf32", "1100", std::string(128, 'b')},
    {"hub", "VsHb", "1.3.0", "Vesk Hub", "/pkg/hub64", "10", std::string(128, 'c'), "/pkg/hub32", "9",
     std::string(128, 'd')},
});

// regex_match has to cover the whole text, so a trailing newline, a capital digit or one digit too
// many makes this false.
bool isLowerHex(const std::string& text, std::size_t length) {
    return std::regex_match(text, std::regex("[0-9a-f]{" + std::to_string(length) + "}"));
}

class PublishSigning : public ::testing::Test {
protected:
    // Runs the tool as a separate process and returns its exit code and both output streams. The
    // tests rely on three exit codes: 0 for success, 1 for a refusal or failure, 2 for a wrong
    // number of arguments.
    ProgramResult publish(const std::vector<std::string>& args) {
        std::vector<std::string> argv = test::targetProgramPrefix();
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        ProgramResult result = test::runProgram(argv);
        // A tool that could not start is reported here with the reason, so the caller's failed
        // checks on the exit code or output are not the only clue.
        EXPECT_TRUE(result.started) << result.error;
        return result;
    }

    // A key pair made by keygen: the secret key file and the printed public key.
    std::string makeKey(const std::string& name) {
        // keygen writes the secret key to the named file in the test's folder and prints the
        // public key.
        const ProgramResult result = publish({"keygen", dir.file(name)});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // 64 hex digits and a newline; the newline is cut off below so the key can be used as an
        // argument. EXPECT is used because the ASSERT macros return without a value and so do not
        // compile in a function that returns a string.
        EXPECT_EQ(result.out.size(), 65u);
        return result.out.substr(0, 64);
    }

    // googletest builds a new fixture for each test, so every test starts with a folder of its own
    // and the same file names can be used again.
    test::TempDir dir{"vesk-publish-signing"};
};

TEST_F(PublishSigning, AManifestSignedWithAKeygenKeyVerifiesWithItsPublicKeyOnly) {
    const std::string publicKey = makeKey("maker.key");
    ASSERT_TRUE(isLowerHex(publicKey, 64)) << publicKey;

    // The secret key file: private, in the documented format, never printed.
    struct stat info;
    ASSERT_EQ(stat(dir.file("maker.key").c_str(), &info), 0);
    // The mask keeps only the permission bits: the owner may read and write, nobody else may do
    // anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string secret = readFile(dir.file("maker.key"));
    // 128 hex digits and a newline. The digits are two halves of 64.
    ASSERT_EQ(secret.size(), 129u);
    EXPECT_TRUE(isLowerHex(secret.substr(0, 128), 128));
    EXPECT_EQ(secret.back(), '\n');
    EXPECT_EQ(secret.substr(64, 64), publicKey);  // the seed, then the public key

    ASSERT_TRUE(writeFile(dir.file("body"), body));
    const ProgramResult sign = publish({"sign", dir.file("maker.key"), dir.file("body"), dir.file("manifest")});
    ASSERT_EQ(sign.exitCode, 0) << sign.err;
    // Only the first 64 digits are searched for, as they are the secret half. The other half is
    // the public key, which sign may print.
    EXPECT_EQ(sign.out.find(secret.substr(0, 64)), std::string::npos);
    EXPECT_EQ(sign.err.find(secret.substr(0, 64)), std::string::npos);

    const std::string manifest = readFile(dir.file("manifest"));
    // A sig line adds 133 bytes: four for "sig" and the tab, 128 digits and the newline. The body
    // in front of it must be unchanged, since the signature covers its exact bytes.
    ASSERT_EQ(manifest.size(), body.size() + 133);
    EXPECT_EQ(manifest.substr(0, body.size()), body);
    EXPECT_EQ(manifest.substr(body.size(), 4), "sig\t");
    EXPECT_TRUE(isLowerHex(manifest.substr(body.size() + 4, 128), 128));
    EXPECT_EQ(manifest.back(), '\n');

    // The hub's own check accepts it with that key.
    std::vector<std::uint8_t> keyBytes;
    ASSERT_TRUE(decodeHex(publicKey, keyBytes));
    // verifyManifest takes an array of 32 bytes, while decodeHex fills a vector. The key was
    // asserted above to have 64 digits, so the copy fits exactly.
    std::array<std::uint8_t, 32> key{};
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    std::string signedBody;
    EXPECT_TRUE(verifyManifest(manifest, key, signedBody));
    EXPECT_EQ(signedBody, body);

    const ProgramResult verify = publish({"verify", publicKey, dir.file("manifest")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_NE(verify.out.find("verified: site " + site), std::string::npos) << verify.out;

    // The key may also be given as the path of a file that holds it, here with a final newline.
    ASSERT_TRUE(writeFile(dir.file("maker.pub"), publicKey + "\n"));
    EXPECT_EQ(publish({"verify", dir.file("maker.pub"), dir.file("manifest")}).exitCode, 0);

    const std::string otherKey = makeKey("other.key");
    // A sound key that did not sign this manifest: the arguments are in order, so the exit code is
    // 1 and not 2.
    const ProgramResult wrongKey = publish({"verify", otherKey, dir.file("manifest")});
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_NE(wrongKey.err.find("does not match"), std::string::npos) << wrongKey.err;
}

// A rotation's manifest: the new key signs first, the old one last. A hub of
// the old key alone reads the last line; verify names each line's key.
TEST_F(PublishSigning, SeveralKeysWriteOneNestedLineEach) {
    const std::string oldKey = makeKey("old.key");
    const std::string newKey = makeKey("new.key");
    ASSERT_TRUE(writeFile(dir.file("body"), body));
    // The keys come first and sign in the order given, then the body, then the output. Swapping
    // the two keys would change which hubs accept the result.
    const ProgramResult sign =
        publish({"sign", dir.file("new.key"), dir.file("old.key"), dir.file("body"), dir.file("manifest")});
    ASSERT_EQ(sign.exitCode, 0) << sign.err;
    EXPECT_NE(sign.out.find("with public key " + newKey + ", then public key " + oldKey), std::string::npos)
        << sign.out;

    const std::string manifest = readFile(dir.file("manifest"));
    // Two sig lines of 133 bytes each.
    ASSERT_EQ(manifest.size(), body.size() + 2 * 133);
    // The body and the new key's line, which is exactly the text that the old key signed.
    const std::string firstLayer = manifest.substr(0, body.size() + 133);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 32> oldBytes{}, newBytes{};
    ASSERT_TRUE(decodeHex(oldKey, bytes));
    std::copy(bytes.begin(), bytes.end(), oldBytes.begin());
    ASSERT_TRUE(decodeHex(newKey, bytes));
    std::copy(bytes.begin(), bytes.end(), newBytes.begin());
    std::string signedBody;
    // Each line signs everything before it.
    EXPECT_TRUE(verifyManifest(manifest, oldBytes, signedBody));
    EXPECT_EQ(signedBody, firstLayer);
    EXPECT_TRUE(verifyManifest(firstLayer, newBytes, signedBody));
    EXPECT_EQ(signedBody, body);
    // Only the last line counts for a single key, and that line is the old key's. The new key
    // verifies the manifest only once the last line is taken off.
    EXPECT_FALSE(verifyManifest(manifest, newBytes, signedBody));

    // verify looks at every sig line and tries all the given keys on each. One verified line is
    // enough for exit code 0, as the second row shows, where the last line has no matching key.
    // Only the row with a stranger's key, which matches neither line, gives 1.
    const struct {
        std::vector<std::string> keys;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        {{oldKey}, 0, {"sig line 1 of 2: no given key verifies it", "sig line 2 of 2: verified by key " + oldKey}},
        {{newKey}, 0, {"sig line 1 of 2: verified by key " + newKey, "sig line 2 of 2: no given key verifies it"}},
        {{oldKey, newKey},
         0,
         {"sig line 1 of 2: verified by key " + newKey, "sig line 2 of 2: verified by key " + oldKey}},
        {{makeKey("stranger.key")},
         1,
         {"sig line 1 of 2: no given key verifies it", "sig line 2 of 2: no given key verifies it"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        args.push_back(dir.file("manifest"));
        const ProgramResult verify = publish(args);
        EXPECT_EQ(verify.exitCode, c.exitCode) << verify.out << verify.err;
        // The newline is part of the search, so the key must end where the expected line ends.
        for (const std::string& line : c.lines)
            EXPECT_NE(verify.out.find(line + "\n"), std::string::npos) << verify.out;
    }

    // The same key twice signs nothing.
    const ProgramResult twice =
        publish({"sign", dir.file("old.key"), dir.file("old.key"), dir.file("body"), dir.file("again")});
    // The refusal comes before any output is written, so no file is left behind that holds only
    // one of the signatures.
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_FALSE(test::fileExists(dir.file("again")));
}

TEST_F(PublishSigning, KeygenNeverReplacesAFileAndReportsWhereItCannotWrite) {
    // The content serves as a marker: keygen must leave the file as it is and print no public key,
    // since a printed key would suggest that a pair had been made.
    ASSERT_TRUE(writeFile(dir.file("existing"), "precious\n"));
    const ProgramResult existing = publish({"keygen", dir.file("existing")});
    EXPECT_EQ(existing.exitCode, 1);
    EXPECT_NE(existing.err.find("already exists"), std::string::npos) << existing.err;
    EXPECT_EQ(existing.out, "");
    EXPECT_EQ(readFile(dir.file("existing")), "precious\n");

    const ProgramResult noFolder = publish({"keygen", dir.file("no-such-folder/maker.key")});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_NE(noFolder.err.find("cannot create"), std::string::npos) << noFolder.err;

    // Too few or too many arguments are a usage error, exit code 2. With two names given, the
    // first must not have been created before the count was noticed.
    EXPECT_EQ(publish({"keygen"}).exitCode, 2);
    EXPECT_EQ(publish({"keygen", dir.file("a"), dir.file("b")}).exitCode, 2);
    EXPECT_FALSE(test::fileExists(dir.file("a")));
}

struct SignCase {
    const char* name;
    std::string body;  // written to the body file unless missingBody
    // Tells a body file that does not exist from one that is empty. Both rows have an empty text
    // but expect different errors.
    bool missingBody;
    const char* expected;  // part of the error
};

// Test names show the case name, not its bytes.
void PrintTo(const SignCase& value, std::ostream* out) { *out << value.name; }

// The base fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PublishSignRefuses : public PublishSigning, public ::testing::WithParamInterface<SignCase> {};

TEST_P(PublishSignRefuses, WithAClearErrorAndNoOutput) {
    const SignCase& c = GetParam();
    makeKey("maker.key");
    // Without this step the file is simply not there, as each test starts with an empty folder.
    if (!c.missingBody) {
        ASSERT_TRUE(writeFile(dir.file("body"), c.body));
    }
    const ProgramResult result = publish({"sign", dir.file("maker.key"), dir.file("body"), dir.file("manifest")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    // A refused body must leave no output file, not even an empty one, that could be taken for a
    // manifest.
    EXPECT_FALSE(test::fileExists(dir.file("manifest")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PublishSignRefuses,
    ::testing::Values(SignCase{"NoMagic", "site\t" + site + "\n", false, "must start with the line VESKHUB1"},
                      SignCase{"LowerCaseMagic", "veskhub1\nsite\t" + site + "\n", false,
                               "must start with the line VESKHUB1"},
                      SignCase{"CrlfLineEnds", "VESKHUB1\r\nsite\t" + site + "\r\n", false, "CRLF"},
                      SignCase{"CrInALaterLine", "VESKHUB1\ndate\t1\nsite\t" + site + "\r\n", false,
                               "line 3 holds a carriage return"},
                      SignCase{"NoFinalNewline", "VESKHUB1\nsite\t" + site, false, "does not end with a newline"},
                      SignCase{"AlreadySigned", "VESKHUB1\nsite\t" + site + "\nsig\t" + std::string(128, '0') + "\n",
                               false, "line 3 is a sig line"},
                      SignCase{"NoSite", "VESKHUB1\ndate\t2026\n", false, "no site line"},
                      SignCase{"EmptySite", "VESKHUB1\nsite\t\n", false, "no site line"},
                      SignCase{"EmptyBody", "", false, "must start with the line VESKHUB1"},
                      SignCase{"MissingBody", "", true, "cannot read"}),
    [](const ::testing::TestParamInfo<SignCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(PublishSigning, SignRefusesKeysThatAreMissingMalformedOrDamaged) {
    ASSERT_TRUE(writeFile(dir.file("body"), body));
    const std::string publicKey = makeKey("good.key");
    const std::string secret = readFile(dir.file("good.key"));
    std::string damaged = secret;
    // Index 100 lies in the second half, digits 64 to 127. The file keeps its length and its hex
    // digits, so only comparing the public half with the one that belongs to the seed can reveal
    // the change, and the message is "damaged" and not "not a secret key file".
    damaged[100] = damaged[100] == '0' ? '1' : '0';  // a digit of the public half

    // The rows after the first come close to the right form: a public key alone, one digit too
    // few, one newline too many.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"", "cannot read"},  // no key file at all
        {"garbage\n", "is not a secret key file"},
        {publicKey + "\n", "is not a secret key file"},
        {secret.substr(0, 127) + "\n", "is not a secret key file"},
        {secret.substr(0, 128) + "\n\n", "is not a secret key file"},
        {damaged, "is damaged"},
    };
    for (const auto& [content, expected] : keys) {
        const std::string keyFile = dir.file("test.key");
        // Removes the file of the round before, so that an empty content really means no file.
        test::removeTree(keyFile);
        if (!content.empty()) {
            ASSERT_TRUE(writeFile(keyFile, content));
        }
        const ProgramResult result = publish({"sign", keyFile, dir.file("body"), dir.file("manifest")});
        EXPECT_EQ(result.exitCode, 1) << expected;
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        // An error about a key file must not repeat the secret half of the key.
        EXPECT_EQ(result.err.find(secret.substr(0, 64)), std::string::npos);
        EXPECT_FALSE(test::fileExists(dir.file("manifest")));
    }

    // The key file itself is never the output.
    const ProgramResult overKey = publish({"sign", dir.file("good.key"), dir.file("body"), dir.file("good.key")});
    EXPECT_EQ(overKey.exitCode, 1);
    EXPECT_EQ(readFile(dir.file("good.key")), secret);

    // A key without a final newline is still the same key.
    ASSERT_TRUE(writeFile(dir.file("bare.key"), secret.substr(0, 128)));
    // Exactly one final newline is optional. The verify call with the public key of good.key
    // proves that the same key was read.
    EXPECT_EQ(publish({"sign", dir.file("bare.key"), dir.file("body"), dir.file("manifest")}).exitCode, 0);
    EXPECT_EQ(publish({"verify", publicKey, dir.file("manifest")}).exitCode, 0);

    // The output path is left out, which is a usage error.
    EXPECT_EQ(publish({"sign", dir.file("good.key"), dir.file("body")}).exitCode, 2);
}

struct VerifyCase {
    const char* name;
    std::string manifest;
    const char* expected;
};

// Test names show the case name, not its bytes.
void PrintTo(const VerifyCase& value, std::ostream* out) { *out << value.name; }

// Signs any text, even one that the sign command would refuse, so verify can be tested on
// manifests with a valid signature and bad content.
std::string signedWithTestKey(const std::string& signedPart) {
    return test::processSigningKey().signManifest(signedPart);
}

class PublishVerifyRefuses : public PublishSigning, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(PublishVerifyRefuses, WithTheReason) {
    const VerifyCase& c = GetParam();
    ASSERT_TRUE(writeFile(dir.file("manifest"), c.manifest));
    // The key is the one the cases were signed with, so each refusal is due to the manifest and
    // not to a wrong key.
    const ProgramResult result = publish({"verify", test::processSigningKey().publicKeyHex(), dir.file("manifest")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

// Flips a single bit, which for a letter only changes its case. At index 30 of the signed body
// that is the "h" of the site's "https", behind 9 bytes of magic line, 16 of date line and 5 of
// "site" and tab. All lines keep their form, so nothing but the signature can object.
std::string changedByte(std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x20);
    return text;
}

// The first cases break the form of the text or its signature: 126 digits, for instance, are 63
// bytes where 64 are needed. From NoSite on, the signature is valid and the content is at fault,
// which shows that verify goes on to check the site, serial and date after the signature has
// passed.
INSTANTIATE_TEST_SUITE_P(
    Table, PublishVerifyRefuses,
    ::testing::Values(
        VerifyCase{"LowerCaseMagic", signedWithTestKey("veskhub1" + body.substr(8)), "bad magic"},
        VerifyCase{"CrlfLineEnds", signedWithTestKey("VESKHUB1\r\nsite\t" + site + "\r\n"), "first line ends in CR"},
        VerifyCase{"NoSigLine", body, "no sig line"},
        VerifyCase{"CrAtTheEndOfTheSigLine", body + "sig\t" + test::processSigningKey().signatureHex(body) + "\r\n",
                   "ends in CR"},
        VerifyCase{"NotHex", body + "sig\t" + std::string(128, 'x') + "\n", "not hex"},
        VerifyCase{"ShortSignature", body + "sig\t" + std::string(126, '0') + "\n", "has 63 bytes"},
        VerifyCase{"ChangedByte", changedByte(signedWithTestKey(body), 30), "does not match"},
        VerifyCase{"NoSite", signedWithTestKey("VESKHUB1\ndate\t2026\n"), "no site line"},
        VerifyCase{"SiteWithTrailingSlash", signedWithTestKey("VESKHUB1\nsite\t" + site + "/\n"),
                   "site line is not https://"},
        VerifyCase{"SiteWithCr", signedWithTestKey("VESKHUB1\nsite\t" + site + "\r\n"), "site line is not https://"},
        VerifyCase{"SiteWithoutScheme", signedWithTestKey("VESKHUB1\nsite\tcatalogue.example.invalid\n"),
                   "site line is not https://"},
        // Every hub that took a catalogue from the key refuses one without a serial.
        VerifyCase{"NoSerial", signedWithTestKey("VESKHUB1\nsite\t" + site + "\n"),
                   "the manifest has no serial line: every hub that took a catalogue from this key refuses one"},
        VerifyCase{"DateFarAhead", signedWithTestKey("VESKHUB1\ndate\t2099-12-31\nsite\t" + site + "\nserial\t1\n"),
                   "line 2: date '2099-12-31' is more than a year beyond today"}),
    [](const ::testing::TestParamInfo<VerifyCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(PublishSigning, VerifyAcceptsTheHubsExtremesAndRefusesBadKeysAndMissingFiles) {
    const std::string publicKey = test::processSigningKey().publicKeyHex();
    // Upper-case digits, no final newline and trailing notes all pass the hub's check.
    const std::string signature = test::processSigningKey().signatureHex(body);
    std::string upper = signature;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The tool must not be stricter than the hub's own check, which accepts these three forms as
    // well.
    for (const std::string& manifest : {body + "sig\t" + upper + "\n", body + "sig\t" + signature,
                                        body + "sig\t" + signature + "\nnotes after the signature\n"}) {
        ASSERT_TRUE(writeFile(dir.file("manifest"), manifest));
        const ProgramResult result = publish({"verify", publicKey, dir.file("manifest")});
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }

    const std::string secretKey = makeKey("maker.key");
    // The argument can be a key or the path of a file holding one. The last row uses the manifest
    // written by the loop above, which is still there and, with four fingerprints of 128 digits,
    // is well over 512 bytes. Giving the secret key file by mistake gets a message of its own.
    const std::vector<std::pair<std::string, std::string>> badKeys = {
        {"abc", "neither a public key"},
        {publicKey.substr(0, 63), "neither a public key"},
        {dir.file("maker.key"), "holds a secret key"},
        {dir.file("manifest"), "a public key file is at most 512 bytes"},
    };
    for (const auto& [argument, expected] : badKeys) {
        // The manifest is valid here, so only the key argument can be the cause of the failure.
        const ProgramResult result = publish({"verify", argument, dir.file("manifest")});
        EXPECT_EQ(result.exitCode, 1) << argument;
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
    }

    const ProgramResult missing = publish({"verify", publicKey, dir.file("no-such-manifest")});
    // A file that cannot be read gives 1, while leaving out the argument, as in the next call,
    // gives 2 and the usage text.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;

    const ProgramResult usage = publish({"verify", publicKey});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace vesk
