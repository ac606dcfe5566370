// vesk-publish and what it is given: an output never destroys an input, every
// input is a bounded regular file, secrets are found wherever they lie, the
// hub's own package is one the hub can use, and every problem is said at
// once in plain text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "installer/FileHelpers.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"

namespace vesk {
namespace {

using test::contains;

using test::elfFile;
using test::ElfMachine;

class PublishInputSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        ASSERT_TRUE(test::makeFolders(scratch.file("keys")));
        keyFile = scratch.file("keys/maker.key");
        const test::ProgramResult keygen = tool({"keygen", keyFile});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        publicKeyHex = keygen.out.substr(0, 64);
    }

    // Runs the tool, ended after 60 s at the latest so that a read that
    // blocks fails the test instead of hanging it.
    test::ProgramResult tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"timeout", "60"};
        for (const std::string& word : test::targetProgramPrefix()) argv.push_back(word);
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runProgram(argv);
    }

    void writeFiles(const std::map<std::string, std::string>& files) {
        ASSERT_TRUE(test::writeFilesUnder(scratch.path(), files));
    }

    // A hub for each build and a plug-in: everything a catalogue accepts.
    void makeGoodSources(const std::string& root = "src") {
        const std::string note = test::hubNoteText(test::kExampleSite, publicKeyHex, "1.3.0");
        writeFiles({{root + "/hub64/vesk_hub.so", elfFile(ElfMachine::Arm64, note)},
                    {root + "/hub64/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.3.0\"}\n"},
                    {root + "/hub32/vesk_hub.so", elfFile(ElfMachine::Arm32HardFloat, note)},
                    {root + "/hub32/plugin.json", "{\"version\": \"1.3.0\"}\n"},
                    {root + "/tide/Tidewater.so", elfFile(ElfMachine::Arm64)},
                    {root + "/tide/arm32/Tidewater.so", elfFile(ElfMachine::Arm32HardFloat)},
                    {root + "/tide/plugin.json", "{\"version\": \"2.0.1\"}\n"},
                    {"licence.txt", "Studio Vesk licence: test terms.\n"}});
    }

    std::string description(const std::string& root = "src") {
        return "site " + test::kExampleSite + "\ndate 2026-12-01\nhub 1.3.0 \"Studio Vesk - VST - Vesk Hub\" " + root +
               "/hub64 " + root + "/hub32\nplugin VsTw 2.0.1 \"Studio Vesk - VST - Tidewater Pad\" " + root +
               "/tide\nlicence " + root + "/../licence.txt\n";
    }

    test::TempDir scratch{"vesk-publish-inputs"};
    std::string keyFile;
    std::string publicKeyHex;
};

TEST_F(PublishInputSafetyTest, AnOutputNeverReplacesWhatTheCommandReads) {
    makeGoodSources();
    writeFiles({{"catalogue.txt", description()},
                {"desc/catalogue.txt", description("../src")},
                {"Fernwell/Fernwell.so", elfFile(ElfMachine::Arm64)}});
    ASSERT_EQ(tool({"pack", scratch.file("Fernwell"), scratch.file("fernwell.vpk")}).exitCode, 0);
    // A package kept in a folder beside other things.
    ASSERT_EQ(tool({"pack", scratch.file("Fernwell"), scratch.file("keys/fernwell.vpk")}).exitCode, 0);
    // An earlier catalogue whose description names a plug-in folder kept inside it.
    ASSERT_EQ(tool({"catalogue", scratch.file("catalogue.txt"), keyFile, scratch.file("site")}).exitCode, 0);
    writeFiles({{"site/packages/sources/Tidewater.so", elfFile(ElfMachine::Arm64)},
                {"served.txt", "site " + test::kExampleSite +
                                   "\nplugin VsTw 2.0.1 \"Studio Vesk - VST - Tidewater Pad\" "
                                   "site/packages/sources\nlicence licence.txt\n"}});
    ASSERT_EQ(::symlink(scratch.file("keys").c_str(), scratch.file("keys-link").c_str()), 0);

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string message;              // in stderr
        std::vector<std::string> inputs;  // files that must stay as they were
    };
    const std::vector<Case> cases = {
        {"catalogue over the folder holding the key",
         {"catalogue", "--force", scratch.file("catalogue.txt"), keyFile, scratch.file("keys")},
         "keys holds the secret key file",
         {keyFile}},
        {"catalogue over the key's folder by another name",
         {"catalogue", "--force", scratch.file("catalogue.txt"), keyFile, scratch.file("keys-link/../keys-link")},
         "holds the secret key file",
         {keyFile}},
        {"catalogue over the folder holding the description",
         {"catalogue", "--force", scratch.file("desc/catalogue.txt"), keyFile, scratch.file("desc")},
         "desc holds the description",
         {scratch.file("desc/catalogue.txt")}},
        {"catalogue over the source folders",
         {"catalogue", "--force", scratch.file("catalogue.txt"), keyFile, scratch.file("src")},
         "src holds the source folder",
         {scratch.file("src/hub64/vesk_hub.so"), scratch.file("src/tide/Tidewater.so")}},
        {"catalogue into a source folder",
         {"catalogue", scratch.file("catalogue.txt"), keyFile, scratch.file("src/tide/site")},
         "lies inside the source folder",
         {scratch.file("src/tide/Tidewater.so")}},
        {"catalogue over the served tree holding a source folder",
         {"catalogue", "--force", scratch.file("served.txt"), keyFile, scratch.file("site")},
         "site holds the source folder",
         {scratch.file("site/packages/sources/Tidewater.so"), scratch.file("site/api/hub/manifest")}},
        {"split into the folder holding the package",
         {"split", "--force", scratch.file("keys/fernwell.vpk"), scratch.file("keys")},
         "keys holds the package",
         {scratch.file("keys/fernwell.vpk"), keyFile}},
        {"pack over the secret key",
         {"pack", "--force", scratch.file("Fernwell"), keyFile},
         "is not a package written earlier",
         {keyFile}},
        {"pack into the plug-in folder",
         {"pack", scratch.file("Fernwell"), scratch.file("Fernwell/out.vpk")},
         "lies inside the plug-in folder",
         {scratch.file("Fernwell/Fernwell.so")}},
        {"sign over the secret key",
         {"sign", "--force", keyFile, scratch.file("catalogue.txt"), keyFile},
         "is the secret key file",
         {keyFile}},
        {"sign over the body",
         {"sign", "--force", keyFile, scratch.file("catalogue.txt"), scratch.file("catalogue.txt")},
         "is the body file",
         {scratch.file("catalogue.txt")}},
        {"split over a folder that holds no chunks",
         {"split", "--force", scratch.file("fernwell.vpk"), scratch.file("src")},
         "is not a chunk folder written earlier",
         {scratch.file("src/tide/Tidewater.so")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> before;
        for (const std::string& input : c.inputs) before.push_back(test::readFile(input));
        const test::ProgramResult run = tool(c.args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_TRUE(test::fileExists(c.inputs[i])) << c.inputs[i];
            EXPECT_EQ(test::readFile(c.inputs[i]), before[i]) << c.inputs[i];
        }
    }

    // --force replaces an earlier output of the same kind, and says so.
    const test::ProgramResult again = tool({"pack", "--force", scratch.file("Fernwell"), scratch.file("fernwell.vpk")});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(contains(again.err, "the package at " + scratch.file("fernwell.vpk") + " is replaced")) << again.err;
    const test::ProgramResult tree =
        tool({"catalogue", "--force", scratch.file("catalogue.txt"), keyFile, scratch.file("site2")});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    const test::ProgramResult replaced =
        tool({"catalogue", "--force", scratch.file("catalogue.txt"), keyFile, scratch.file("site2")});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_TRUE(contains(replaced.err, "the catalogue tree at " + scratch.file("site2") + " is replaced"))
        << replaced.err;
}

TEST_F(PublishInputSafetyTest, DevicesAndFifosAreRefusedAtOnceByEveryCommandThatReadsAFile) {
    makeGoodSources();
    writeFiles({{"catalogue.txt", description()}, {"body", "VESKHUB1\nsite\t" + test::kExampleSite + "\n"}});
    const std::string fifo = scratch.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& input : {std::string("/dev/zero"), fifo}) {
        const std::vector<std::vector<std::string>> commands = {
            {"verify", publicKeyHex, input},
            {"verify", input, scratch.file("body")},
            {"sign", input, scratch.file("body"), scratch.file("m1")},
            {"sign", keyFile, input, scratch.file("m2")},
            {"catalogue", input, keyFile, scratch.file("t1")},
            {"catalogue", scratch.file("catalogue.txt"), input, scratch.file("t2")},
            {"list", input},
            {"split", input, scratch.file("c1")},
        };
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(args[0] + " " + input);
            const test::ProgramResult run = tool(args);
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_TRUE(contains(run.err, input + " is not a regular file")) << run.err;
        }
    }
    for (const std::string output : {"m1", "m2", "t1", "t2", "c1"})
        EXPECT_FALSE(test::fileExists(scratch.file(output)));

    // Too large: refused with its size and the limit.
    writeFiles({{"big.txt", std::string(5000000, '#')}, {"long.key", std::string(600, 'a')}});
    const test::ProgramResult big = tool({"catalogue", scratch.file("big.txt"), keyFile, scratch.file("t3")});
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_TRUE(contains(big.err, "big.txt is 5000000 bytes; a catalogue description is at most 4194304 bytes"))
        << big.err;
    const test::ProgramResult longKey =
        tool({"sign", scratch.file("long.key"), scratch.file("body"), scratch.file("m3")});
    EXPECT_EQ(longKey.exitCode, 1);
    EXPECT_TRUE(contains(longKey.err, "long.key is 600 bytes; a secret key file is at most 512 bytes")) << longKey.err;
    ASSERT_TRUE(test::writeFile(scratch.file("big.txt"), std::string(1048577, '#')));
    const test::ProgramResult manifest = tool({"verify", publicKeyHex, scratch.file("big.txt")});
    EXPECT_EQ(manifest.exitCode, 1);
    EXPECT_TRUE(contains(manifest.err, "is 1048577 bytes; a manifest the hub fetches is at most 1048576 bytes"))
        << manifest.err;
}

TEST_F(PublishInputSafetyTest, SecretsAreFoundAnywhereInAFile) {
    const std::string secretKey = test::readFile(keyFile).substr(0, 128);
    const std::string certificate = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";
    struct Case {
        std::string name;
        std::string path;
        std::string contents;
        std::string message;  // empty: the file is packed
    };
    const std::vector<Case> cases = {
        {"PEM key after four certificates", "tls/server.pem",
         certificate + certificate + certificate + certificate +
             "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEI\n-----END PRIVATE KEY-----\n",
         "tls/server.pem holds a PEM private key"},
        {"PEM key after 64 KiB", "Manual.txt", std::string(70000, 'x') + "\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n",
         "Manual.txt holds a PEM private key"},
        {"PEM key across a read boundary", "Sample.bin",
         std::string(1048576 - 12, 'y') + "\n-----BEGIN EC PRIVATE KEY-----\n", "Sample.bin holds a PEM private key"},
        {"PGP private key block", "keys.asc", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n",
         "keys.asc holds a PGP private key"},
        {"OpenSSH private key", "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n",
         "id_ed25519 holds an OpenSSH private key"},
        {"the secret key file under another name", "notes.txt", secretKey + "\n",
         "notes.txt holds a vesk-publish secret key"},
        {"the secret key in a settings file", "Presets/settings.ini",
         "[upload]\nhost=example.invalid\nVESK_SECRET = " + secretKey + "\n",
         "settings.ini holds a vesk-publish secret key"},
        {"a token after a megabyte", "Data/big.txt", std::string(2000000, 'z') + "\nTOKEN=" + secretKey + "\n",
         "big.txt holds a vesk-publish secret key"},
        {"a .env file", ".env", "VESK_SECRET=" + secretKey + "\n", ".env holds a vesk-publish secret key"},
        {"a .env file without a key", "config/.env.local", "MODE=demo\n", "config/.env.local is a .env file"},
        {"a certificate alone", "tls/ca.pem", certificate, ""},
        {"a fingerprint is not a key", "checksums.txt", "fingerprint " + secretKey + "\n", ""},
        {"127 hex digits named KEY", "short.txt", "KEY=" + secretKey.substr(1) + "\n", ""},
        // The first 64 digits of a key file are its seed: the whole key.
        {"the key's seed as a signing key", "build/settings.sh", "SIGNING_KEY=" + secretKey.substr(0, 64) + "\n",
         "build/settings.sh holds a secret of 64 hex digits"},
        {"the seed named a seed", "notes.md", "ed25519 seed: " + secretKey.substr(0, 64) + "\n",
         "notes.md holds a secret of 64 hex digits"},
        {"cloud tokens in an .envrc", ".envrc",
         "export AWS_SECRET_ACCESS_KEY=Qm9vdHN0cmFwL1ZlcmlmeStLZXlzL1Rlc3Qx/Zk9\nexport MODE=demo\n",
         ".envrc holds an AWS secret access key"},
        {"a GitHub token in a readme", "README.md",
         "GITHUB_TOKEN=ghp_" + std::string("Zq7Rt2Vx9Lm4Nb8Kc1Hd6Jf3Gs5Pw0Ay") + "T4eU\n",
         "README.md holds a GitHub token"},
        {"a fine-grained GitHub token", "ci.yml", "  token: github_pat_11AAVESKX0qz9Lm4Nb8Kc1_Hd6Jf3Gs5Pw0AyT4eU\n",
         "ci.yml holds a GitHub token"},
        {"a GitLab token", "deploy.txt", "glpat-Vq3Xr8Tn2Wm5Lk9Jd4Hs\n", "deploy.txt holds a GitLab token"},
        {"an AWS access key id", "upload.cfg", "id = AKIAQ3ZV7TN2XW5LKD8R\n", "upload.cfg holds an AWS access key"},
        {"a Slack token", "hooks.txt", "post with xoxb-4815162342-Vq3Xr8Tn2Wm5\n", "hooks.txt holds a Slack token"},
        {"an .envrc without a secret", ".envrc", "export MODE=demo\n", ".envrc is a .env file"},
        // What is public, or only looks like a token, is packed.
        {"the public key named", "keys.txt", "SIGNING_PUBLIC_KEY=" + secretKey.substr(64) + "\n", ""},
        {"a build note's key line", "note.txt", "origin=https://a.example.invalid\nkey=" + secretKey.substr(64) + "\n",
         ""},
        {"a checksum", "SHA256SUMS", secretKey.substr(0, 64) + "  Plug.so\n", ""},
        {"a prefix inside a word", "words.txt", "MAKIAQ3ZV7TN2XW5LKD8R and sghp_Zq7Rt2Vx9Lm4Nb8Kc1Hd6Jf3Gs5Pw0AyT4eU\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::removeTree(scratch.file("plug"));
        writeFiles({{"plug/Plug.so", elfFile(ElfMachine::Arm64)}, {"plug/" + c.path, c.contents}});
        test::removeTree(scratch.file("plug.vpk"));
        const test::ProgramResult run = tool({"pack", scratch.file("plug"), scratch.file("plug.vpk")});
        if (c.message.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_FALSE(contains(run.err, secretKey.substr(0, 64))) << run.err;
        EXPECT_FALSE(test::fileExists(scratch.file("plug.vpk")));
        // Named as intended, it is packed.
        const test::ProgramResult allowed =
            tool({"pack", "--allow-file", c.path, scratch.file("plug"), scratch.file("plug.vpk")});
        EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    }

    // verify of a served tree looks at every file in it, not only the packages.
    makeGoodSources();
    writeFiles({{"catalogue.txt", description()}});
    ASSERT_EQ(tool({"catalogue", scratch.file("catalogue.txt"), keyFile, scratch.file("site")}).exitCode, 0);
    ASSERT_EQ(tool({"verify", publicKeyHex, scratch.file("site")}).exitCode, 0);
    writeFiles({{"site/packages/maker.key", secretKey + "\n"}, {"site/.env", "MODE=demo\n"}});
    const test::ProgramResult served = tool({"verify", publicKeyHex, scratch.file("site")});
    EXPECT_EQ(served.exitCode, 1);
    EXPECT_TRUE(contains(served.err, "served file packages/maker.key holds a vesk-publish secret key")) << served.err;
    EXPECT_TRUE(contains(served.err, "served file .env is a .env file")) << served.err;
    EXPECT_FALSE(contains(served.err, secretKey.substr(0, 64))) << served.err;
}

TEST_F(PublishInputSafetyTest, TheHubsPackageMustHoldItsLibraryAtTheTopAndNameItsVersion) {
    const std::string note = test::hubNoteText(test::kExampleSite, publicKeyHex, "1.3.0");
    struct Case {
        std::string name;
        std::map<std::string, std::string> arm64;  // the arm64 hub folder; arm32 stays good
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"debug file only",
         {{"vesk_hub.so.debug", elfFile(ElfMachine::Arm64, note, true)}, {"plugin.json", "{\"version\": \"1.3.0\"}"}},
         {"(Vesk Hub arm64): no vesk_hub.so at the top of the hub's package", "(it carries vesk_hub.so.debug)"}},
        {"library nested two folders down",
         {{"release/arm64/vesk_hub.so", elfFile(ElfMachine::Arm64, note)}, {"plugin.json", "{\"version\": \"1.3.0\"}"}},
         {"no vesk_hub.so at the top", "(it carries release/arm64/vesk_hub.so)"}},
        {"a debug file under the library's name",
         {{"vesk_hub.so", elfFile(ElfMachine::Arm64, note, true)}, {"plugin.json", "{\"version\": \"1.3.0\"}"}},
         {"vesk_hub.so is not a library the hub can load (its code is not in the file (a debug file?))"}},
        {"built for the other build",
         {{"vesk_hub.so", elfFile(ElfMachine::Arm32HardFloat, note)}, {"plugin.json", "{\"version\": \"1.3.0\"}"}},
         {"vesk_hub.so at the top is built for arm32, not for arm64"}},
        {"plugin.json of another version",
         {{"vesk_hub.so", elfFile(ElfMachine::Arm64, note)}, {"plugin.json", "{\"version\": \"1.2.9\"}"}},
         {"(Vesk Hub arm64): plugin.json names version 1.2.9, but the hub line says 1.3.0"}},
        {"no plugin.json",
         {{"vesk_hub.so", elfFile(ElfMachine::Arm64, note)}},
         {"(Vesk Hub arm64): no plugin.json at the top of the hub's package naming version 1.3.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::removeTree(scratch.file("src"));
        makeGoodSources();
        test::removeTree(scratch.file("src/hub64"));
        std::map<std::string, std::string> files;
        for (const auto& [path, contents] : c.arm64) files["src/hub64/" + path] = contents;
        writeFiles(files);
        writeFiles({{"catalogue.txt", description()}});
        const test::ProgramResult run =
            tool({"catalogue", scratch.file("catalogue.txt"), keyFile, scratch.file("site")});
        EXPECT_EQ(run.exitCode, 1);
        for (const std::string& message : c.messages) EXPECT_TRUE(contains(run.err, message)) << run.err;
        EXPECT_FALSE(test::fileExists(scratch.file("site")));
    }

    // verify refuses such a package in a served tree: the nested one, packed
    // and signed by hand in a good tree's place.
    test::removeTree(scratch.file("src"));
    makeGoodSources();
    writeFiles({{"catalogue.txt", description()}});
    ASSERT_EQ(tool({"catalogue", scratch.file("catalogue.txt"), keyFile, scratch.file("site")}).exitCode, 0);
    writeFiles({{"nested/build/vesk_hub.so", elfFile(ElfMachine::Arm64, note)},
                {"nested/plugin.json", "{\"version\": \"1.3.0\"}"}});
    const std::string hubPackage = scratch.file("site/packages/hub/1.3.0/arm64.vpk");
    const test::ProgramResult pack = tool({"pack", "--force", scratch.file("nested"), hubPackage});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    const std::string size = pack.out.substr(5, pack.out.find('\n') - 5);
    const std::string fingerprint = pack.out.substr(pack.out.find("fingerprint ") + 12, 128);
    std::string body = test::readFile(scratch.file("site/api/hub/manifest"));
    body = body.substr(0, body.find("sig\t"));
    const std::size_t url = body.find("/packages/hub/1.3.0/arm64.vpk\t");
    ASSERT_NE(url, std::string::npos) << body;
    const std::size_t sizeStart = body.find('\t', url) + 1;
    const std::size_t fingerprintEnd = body.find('\t', body.find('\t', sizeStart) + 1);
    body.replace(sizeStart, fingerprintEnd - sizeStart, size + "\t" + fingerprint);
    writeFiles({{"body", body}});
    const test::ProgramResult sign =
        tool({"sign", "--force", keyFile, scratch.file("body"), scratch.file("site/api/hub/manifest")});
    ASSERT_EQ(sign.exitCode, 0) << sign.err;
    const test::ProgramResult verify = tool({"verify", publicKeyHex, scratch.file("site")});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(contains(verify.err, "no vesk_hub.so at the top of the hub's package")) << verify.err;
    EXPECT_TRUE(contains(verify.err, "(it carries build/vesk_hub.so)")) << verify.err;
}

TEST_F(PublishInputSafetyTest, EveryProblemIsSaidAtOnceInPlainText) {
    makeGoodSources();
    writeFiles({{"catalogue.txt", "site " + test::kExampleSite + "\ndate 2026-02-30\n" +
                                      "plugin VsTw 2.0.1 \"Studio Vesk - VST - Tidewater Pad\" src/missing\n"
                                      "plugn VsGf\nchunk-above lots\n"}});
    const test::ProgramResult description =
        tool({"catalogue", scratch.file("catalogue.txt"), keyFile, scratch.file("site")});
    EXPECT_EQ(description.exitCode, 1);
    const std::string where = scratch.file("catalogue.txt");
    for (const std::string& message : std::vector<std::string>{
             where + ":2: date '2026-02-30' is not a real day", where + ":3: folder " + scratch.file("src/missing"),
             where + ":4: unknown key 'plugn'", where + ":5: chunk-above takes one size", "4 problem(s)"})
        EXPECT_TRUE(contains(description.err, message)) << description.err;

    // Names the hub refuses: every one, shown escaped.
    writeFiles({{"odd/Odd.so", elfFile(ElfMachine::Arm64)},
                {"odd/line\nbreak.txt", "x"},
                {"odd/tab\tbed.txt", "x"},
                {"odd/bell\x01.txt", "x"},
                {"odd/back\\slash.txt", "x"}});
    const test::ProgramResult names = tool({"pack", scratch.file("odd"), scratch.file("odd.vpk")});
    EXPECT_EQ(names.exitCode, 1);
    for (const std::string message :
         {"line\\nbreak.txt: the name holds a control character", "tab\\tbed.txt: the name holds a control character",
          "bell\\x01.txt: the name holds a control character", "back\\slash.txt: the name holds a backslash"})
        EXPECT_TRUE(contains(names.err, message)) << names.err;
    for (const std::string raw : {"line\nbreak", "tab\tbed", "bell\x01"}) EXPECT_FALSE(contains(names.err, raw));

    // Packages: what was expected, the missing chunk by its number, the system's reason.
    writeFiles({{"Fern/Fern.so", std::string(20000000, 'f')},
                {"noise", std::string("\x01\x02\x7f\xfe binary", 12)},
                {"g/readme", "x"}});
    ASSERT_EQ(tool({"pack", scratch.file("Fern"), scratch.file("fern.vpk")}).exitCode, 0);
    ASSERT_EQ(tool({"split", scratch.file("fern.vpk"), scratch.file("chunks")}).exitCode, 0);
    ASSERT_EQ(::unlink(scratch.file("chunks/0").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"list", scratch.file("noise")}, "not a package: no VPK1 header"},
        {{"split", scratch.file("noise"), scratch.file("split-out")}, "not a package: no VPK1 header"},
        {{"list", scratch.file("chunks")}, "chunk 0 missing"},
        {{"list", scratch.file("g")}, "not a chunk folder: no chunk files 0, 1, 2 ... in it"},
        {{"list", "/nonexistent"}, "cannot read /nonexistent: No such file or directory"},
        {{"catalogue", scratch.file("noise"), keyFile, scratch.file("site")}, "holds binary bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const test::ProgramResult run = tool(c.args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        for (unsigned char byte : run.out + run.err)
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << run.err;
    }
    EXPECT_FALSE(test::fileExists(scratch.file("split-out")));
}

TEST_F(PublishInputSafetyTest, HelpTextsFitEightyColumns) {
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    for (const std::string command :
         {"keygen", "pack", "split", "sign", "catalogue", "verify", "list", "pubkey", "known-ids"})
        helps.push_back({command, "--help"});
    for (const std::vector<std::string>& args : helps) {
        SCOPED_TRACE(args[0]);
        const test::ProgramResult run = tool(args);
        EXPECT_EQ(run.exitCode, 0);
        std::size_t start = 0;
        while (start < run.out.size()) {
            std::size_t end = run.out.find('\n', start);
            if (end == std::string::npos) end = run.out.size();
            EXPECT_LE(end - start, 80u) << run.out.substr(start, end - start);
            start = end + 1;
        }
    }
}

}  // namespace
}  // namespace vesk
