// vesk-publish as a release gate, run as the maker runs it: what must never
// ship is refused with every problem named, intended exceptions are named
// explicitly, outputs are never destroyed, and an interruption leaves nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/SplitFields.h"
#include "config/BuildSettings.h"
#include "config/KnownPlugins.h"
#include "installer/FileHelpers.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/ReadGate.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"

extern char** environ;

namespace vesk {
namespace {

using test::contains;

using test::ElfEntry;
using test::elfFile;
using test::ElfLinkage;
using test::ElfMachine;

// A library's dynamic section: the libraries and versions it needs, how it
// holds VSTPluginMain.
ElfLinkage linkage(std::vector<std::string> needed, std::vector<std::string> versions = {},
                   ElfEntry entry = ElfEntry::Function) {
    ElfLinkage result;
    result.needed = std::move(needed);
    result.versions = std::move(versions);
    result.entry = entry;
    return result;
}

bool anyTemporaryIn(const std::string& folder) {
    std::vector<std::string> names;
    (void)listFolder(folder, names);
    for (const std::string& name : names)
        if (contains(name, ".tmp-")) return true;
    return false;
}

class PublishReleaseGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        keyFile = scratch.file("maker.key");
        const test::ProgramResult keygen = tool({"keygen", keyFile});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        publicKeyHex = keygen.out.substr(0, 64);
    }

    test::ProgramResult tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = test::targetProgramPrefix();
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runProgram(argv);
    }

    void writeFiles(const std::map<std::string, std::string>& files) {
        ASSERT_TRUE(test::writeFilesUnder(scratch.path(), files));
    }

    // A hub per build with matching notes and one plug-in per build, all
    // built for the right processor; cases then spoil one thing. The arm32
    // hub needs the C library at the floor the ARM builds keep to, and the
    // loader of its processor.
    void makeGoodSources() {
        test::removeTree(scratch.file("src"));
        const std::string note = test::hubNoteText(test::kExampleSite, publicKeyHex, "1.3.0");
        const ElfLinkage atTheFloor = linkage({"libc.so.6", "libm.so.6", "ld-linux-armhf.so.3"},
                                              {std::string("GLIBC_") + VESK_BUILD_GLIBC_FLOOR});
        writeFiles({{"src/hub64/vesk_hub.so", elfFile(ElfMachine::Arm64, note)},
                    {"src/hub64/plugin.json", "{\"version\": \"1.3.0\"}\n"},
                    {"src/hub32/vesk_hub.so", elfFile(ElfMachine::Arm32HardFloat, note, false, atTheFloor)},
                    {"src/hub32/plugin.json", "{\"version\": \"1.3.0\"}\n"},
                    {"src/tide64/Tidewater.so", elfFile(ElfMachine::Arm64)},
                    {"src/tide64/Presets/Dawn.fxp", "dawn"},
                    {"src/tide64/plugin.json", "{\"version\": \"2.0.1\"}\n"},
                    {"src/tide32/Tidewater.so", elfFile(ElfMachine::Arm32HardFloat)},
                    {"src/tide32/plugin.json", "{\"version\": \"2.0.1\"}\n"}});
    }

    std::string description(const std::string& extra = "", const std::string& hubVersion = "1.3.0") {
        return "site " + test::kExampleSite + "\ndate 2026-12-01\n" + "hub " + hubVersion +
               " \"Studio Vesk - VST - Vesk Hub\" src/hub64 src/hub32\n"
               "plugin VsTw 2.0.1 \"Studio Vesk - VST - Tidewater Pad\" src/tide64 src/tide32\n" +
               extra;
    }

    // Every catalogue names its licence, which the hub asks the musician to read.
    test::ProgramResult catalogue(const std::string& text, const std::vector<std::string>& options = {}) {
        EXPECT_TRUE(test::writeFile(scratch.file("licence.txt"), "Studio Vesk licence: test terms.\n"));
        EXPECT_TRUE(test::writeFile(scratch.file("catalogue.txt"), text + "licence licence.txt\n"));
        std::vector<std::string> args = {"catalogue"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {scratch.file("catalogue.txt"), keyFile, out()});
        return tool(args);
    }

    std::string out() const { return scratch.file("site"); }

    test::TempDir scratch{"vesk-release-gate"};
    std::string keyFile;
    std::string publicKeyHex;
};

TEST_F(PublishReleaseGateTest, CatalogueRefusesWhatMustNotShipUnlessNamedAndVerifyAgrees) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> files;  // written over the good sources
        std::string extra;                         // description lines added
        std::string hubVersion;                    // the hub line's version
        std::vector<std::string> messages;         // every one in the output
        std::vector<std::string> allow;            // options that let it through
        std::vector<std::string> removed;          // good source files taken away
    };
    const std::string otherKey(64, 'e');
    const std::string hubNote = test::hubNoteText(test::kExampleSite, publicKeyHex, "1.3.0");
    const std::vector<std::string> libc{"libc.so.6"};
    const std::string floor = VESK_BUILD_GLIBC_FLOOR;
    const std::vector<Case> cases = {
        {"x86_64 library in arm64",
         {{"src/tide64/Tidewater.so", elfFile(ElfMachine::X86_64)}},
         "",
         "1.3.0",
         {"(Tidewater Pad arm64): Tidewater.so is built for x86_64, not for arm64"},
         {"--allow-processor", "x86_64"},
         {}},
        {"64-bit library in arm32 and a soft-float one",
         {{"src/tide32/Tidewater.so", elfFile(ElfMachine::Arm64)},
          {"src/tide32/Helper.so", elfFile(ElfMachine::Arm32SoftFloat)}},
         "",
         "1.3.0",
         {"Tidewater.so is built for arm64, not for arm32", "Helper.so is built for arm32-softfloat", "2 problem(s)"},
         {"--allow-processor", "arm64", "--allow-processor", "arm32-softfloat"},
         {}},
        {"a secret key, a PEM key, a .git folder and litter",
         {{"src/tide64/maker.key.bak", test::readFile(scratch.file("maker.key"))},
          {"src/tide64/tls/server.pem", "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----\n"},
          {"src/tide64/.git/config", "[core]\n"},
          {"src/tide64/.git/HEAD", "ref: refs/heads/main\n"},
          {"src/tide64/.DS_Store", "x"},
          {"src/tide32/Presets/Thumbs.db", "x"},
          {"src/tide32/._Tidewater.so", "x"}},
         "",
         "1.3.0",
         {"maker.key.bak holds a vesk-publish secret key", "tls/server.pem holds a PEM private key",
          ".git/ is a version-control folder", ".DS_Store is desktop litter", "Presets/Thumbs.db is desktop litter",
          "._Tidewater.so is desktop litter", "6 problem(s)"},
         {"--allow-file", "maker.key.bak", "--allow-file", "tls", "--allow-file", ".git", "--allow-file", ".DS_Store",
          "--allow-file", "Presets/Thumbs.db", "--allow-file", "._Tidewater.so"},
         {}},
        {"a plug-in id the hub does not know",
         {{"src/zither/Zither.so", elfFile(ElfMachine::Arm64)},
          {"src/zither/Zither-arm32.so", elfFile(ElfMachine::Arm32HardFloat)},
          {"src/zither/plugin.json", "{\"version\": \"1.0.0\"}\n"}},
         "plugin VsZz 1.0.0 \"Studio Vesk - VST - Zither\" src/zither\n",
         "1.3.0",
         {"plug-in id 'VsZz' is not one the hub knows"},
         {"--allow-id", "VsZz"},
         {}},
        {"a hub built for another origin and key",
         {{"src/hub64/vesk_hub.so",
           elfFile(ElfMachine::Arm64, test::hubNoteText("https://other.example.invalid", otherKey, "1.3.0"))}},
         "",
         "1.3.0",
         {"(Vesk Hub arm64): vesk_hub.so is built for the catalogue at https://other.example.invalid, not " +
              test::kExampleSite,
          "vesk_hub.so is built with the public key " + otherKey + ", not the one of this signing key"},
         {"--allow-hub", "origin", "--allow-hub", "key"},
         {}},
        {"a hub of another version",
         {},
         "",
         "1.3.1",
         {"(Vesk Hub arm64): vesk_hub.so is version 1.3.0, but the hub line says 1.3.1",
          "(Vesk Hub arm32): vesk_hub.so is version 1.3.0, but the hub line says 1.3.1"},
         {"--allow-hub", "version"},
         {}},
        {"a testing build of the hub",
         {{"src/hub32/vesk_hub.so", elfFile(ElfMachine::Arm32HardFloat,
                                            test::hubNoteText(test::kExampleSite, publicKeyHex, "1.3.0", "testing"))}},
         "",
         "1.3.0",
         {"(Vesk Hub arm32): vesk_hub.so is a testing build of the hub"},
         {"--allow-hub", "testing"},
         {}},
        {"a hub library without its build note",
         {{"src/hub64/vesk_hub.so", elfFile(ElfMachine::Arm64)}},
         "",
         "1.3.0",
         {"(Vesk Hub arm64): no hub library carrying its build settings"},
         {},
         {}},
        // Hub libraries that an MPC's loader would not load: every device
        // that took one would be left without a hub.
        {"a hub without VSTPluginMain",
         {{"src/hub64/vesk_hub.so", elfFile(ElfMachine::Arm64, hubNote, false, linkage(libc, {}, ElfEntry::Missing))}},
         "",
         "1.3.0",
         {"(Vesk Hub arm64): vesk_hub.so does not export VSTPluginMain: an MPC with C library " + floor +
          " could not load it"},
         {},
         {}},
        {"a hub with VSTPluginMain as an object",
         {{"src/hub32/vesk_hub.so",
           elfFile(ElfMachine::Arm32HardFloat, hubNote, false, linkage(libc, {}, ElfEntry::Object))}},
         "",
         "1.3.0",
         {"(Vesk Hub arm32): vesk_hub.so has VSTPluginMain, but not as an exported global function"},
         {},
         {}},
        {"a hub needing the C++ runtime and another library",
         {{"src/hub64/vesk_hub.so",
           elfFile(ElfMachine::Arm64, hubNote, false, linkage({"libc.so.6", "libstdc++.so.6"}))},
          {"src/hub32/vesk_hub.so",
           elfFile(ElfMachine::Arm32HardFloat, hubNote, false, linkage({"libfoo.so", "libc.so.6"}))}},
         "",
         "1.3.0",
         {"(Vesk Hub arm64): vesk_hub.so needs libstdc++.so.6, which is not part of the C library",
          "(Vesk Hub arm32): vesk_hub.so needs libfoo.so, which is not part of the C library", "2 problem(s)"},
         {},
         {}},
        {"a hub needing a newer C library or C++ runtime versions",
         {{"src/hub64/vesk_hub.so", elfFile(ElfMachine::Arm64, hubNote, false, linkage(libc, {"GLIBC_2.99"}))},
          {"src/hub32/vesk_hub.so",
           elfFile(ElfMachine::Arm32HardFloat, hubNote, false, linkage(libc, {"GLIBCXX_3.4"}))}},
         "",
         "1.3.0",
         {"(Vesk Hub arm64): vesk_hub.so needs GLIBC_2.99, newer than C library " + floor,
          "(Vesk Hub arm32): vesk_hub.so needs the C++ runtime (GLIBCXX_3.4)", "2 problem(s)"},
         {},
         {}},
        // Plug-in packages the hub would install wrongly, or the MPC not load.
        {"a plugin.json of another version",
         {{"src/tide64/plugin.json", "{\"name\": \"Tidewater Pad\", \"version\": \"0.9.0\"}\n"}},
         "",
         "1.3.0",
         {"(Tidewater Pad arm64): plugin.json names version 0.9.0, but the plugin line says 2.0.1"},
         {"--allow-plugin", "version"},
         {}},
        {"no plugin.json, and one naming no version",
         {{"src/tide32/plugin.json", "{\"name\": \"Tidewater Pad\"}\n"}},
         "",
         "1.3.0",
         {"(Tidewater Pad arm64): no plugin.json at the top of the package naming version 2.0.1",
          "(Tidewater Pad arm32): plugin.json names no version", "2 problem(s)"},
         {"--allow-plugin", "plugin-json"},
         {"src/tide64/plugin.json"}},
        {"no library at all",
         {},
         "",
         "1.3.0",
         {"(Tidewater Pad arm64): no library for arm64 an MPC can load"},
         {"--allow-plugin", "library"},
         {"src/tide64/Tidewater.so"}},
        {"a text file named as a library, and a debug file",
         {{"src/tide64/Grainfield.so", "not a library\n"},
          {"src/tide32/Tidewater.so.debug", elfFile(ElfMachine::Arm32HardFloat)},
          {"src/tide32/Tidewater.so", elfFile(ElfMachine::Arm32HardFloat, "", true)}},
         "",
         "1.3.0",
         {"(Tidewater Pad arm64): Grainfield.so is not a shared library (not an ELF file)",
          "(Tidewater Pad arm32): Tidewater.so is not a library the MPC can load (its code is not in the file",
          "(Tidewater Pad arm32): no library for arm32 an MPC can load", "3 problem(s)"},
         {"--allow-file", "Grainfield.so", "--allow-file", "Tidewater.so", "--allow-plugin", "library"},
         {}},
        {"one package for both builds with a library for one",
         {{"src/zither/Zither.so", elfFile(ElfMachine::Arm64)},
          {"src/zither/plugin.json", "{\"version\": \"1.0.0\"}\n"}},
         "plugin VsKk 1.0.0 \"Studio Vesk - VST - Kiln Keys\" src/zither\n",
         "1.3.0",
         {"(Kiln Keys arm64+arm32): no library for arm32 an MPC can load (one package serves both builds)"},
         {"--allow-plugin", "library"},
         {}},
        {"plug-in libraries an MPC's loader would not load",
         {{"src/tide64/Tidewater.so", elfFile(ElfMachine::Arm64, "", false, linkage(libc, {}, ElfEntry::Missing))},
          {"src/tide32/Tidewater.so",
           elfFile(ElfMachine::Arm32HardFloat, "", false, linkage({"libc.so.6", "libstdc++.so.6"}, {"GLIBCXX_3.4"}))}},
         "",
         "1.3.0",
         {"(Tidewater Pad arm64): Tidewater.so does not export VSTPluginMain: an MPC with C library " + floor +
              " could not load it",
          "(Tidewater Pad arm32): Tidewater.so needs libstdc++.so.6, which is not part of the C library",
          "4 problem(s)"},
         {},
         {}},
        {"a damaged hub library",
         {{"src/hub64/vesk_hub.so",
           elfFile(ElfMachine::Arm64, test::hubNoteText(test::kExampleSite, publicKeyHex, "1.3.0")).substr(0, 70)}},
         "",
         "1.3.0",
         {"(Vesk Hub arm64): vesk_hub.so: damaged ELF section table"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeGoodSources();
        writeFiles(c.files);
        for (const std::string& file : c.removed) ASSERT_EQ(::unlink(scratch.file(file).c_str()), 0) << file;
        test::removeTree(out());
        test::ProgramResult run = catalogue(description(c.extra, c.hubVersion));
        EXPECT_EQ(run.exitCode, 1) << run.out;
        for (const std::string& message : c.messages) EXPECT_TRUE(contains(run.err, message)) << run.err;
        EXPECT_TRUE(contains(run.err, "nothing written")) << run.err;
        EXPECT_FALSE(contains(run.out + run.err, test::readFile(keyFile).substr(0, 64)));
        EXPECT_FALSE(test::fileExists(out()));
        EXPECT_FALSE(anyTemporaryIn(scratch.path()));
        if (c.allow.empty()) continue;

        // Named as intended, it is published, and verify with the same names agrees.
        run = catalogue(description(c.extra, c.hubVersion), c.allow);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> verify = {"verify"};
        for (std::size_t i = 0; i + 1 < c.allow.size(); i += 2) {
            verify.push_back(c.allow[i]);
            verify.push_back(c.allow[i + 1]);
        }
        verify.push_back(publicKeyHex);
        verify.push_back(out());
        EXPECT_EQ(tool(verify).exitCode, 0) << tool(verify).err;
        const test::ProgramResult strict = tool({"verify", publicKeyHex, out()});
        EXPECT_EQ(strict.exitCode, 1);
        for (const std::string& message : c.messages) {
            if (!contains(message, "problem(s)")) {
                EXPECT_TRUE(contains(strict.err, message.substr(message.find(')') + 1))) << strict.err;
            }
        }
    }
}

TEST_F(PublishReleaseGateTest, TheBuiltHubLibrariesCarryTheirBuildSettings) {
    // The release hub of this build: its origin and version fit, its key is
    // the build's (not this test's signing key).
    const std::string processor = "x86_64";
    const std::string pluginJson = std::string("{\"version\": \"") + VESK_HUB_VERSION + "\"}\n";
    writeFiles({{"src/hub/vesk_hub.so", test::readFile(VESK_HUB_LIBRARY)},
                {"src/hub/plugin.json", pluginJson},
                {"src/testing/vesk_hub.so", test::readFile(VESK_HUB_TESTING_LIBRARY)},
                {"src/testing/plugin.json", pluginJson}});
    const std::string text = std::string("site ") + VESK_HUB_ORIGIN + "\nhub " + VESK_HUB_VERSION +
                             " \"Studio Vesk - VST - Vesk Hub\" src/hub\n";
    test::ProgramResult run = catalogue(text, {"--allow-processor", processor});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "vesk_hub.so is built with the public key")) << run.err;
    EXPECT_FALSE(contains(run.err, "is built for the catalogue at")) << run.err;
    EXPECT_FALSE(contains(run.err, "is version")) << run.err;
    run = catalogue(text, {"--allow-processor", processor, "--allow-hub", "key"});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // Another site, another version: both named.
    test::removeTree(out());
    run = catalogue("site " + test::kExampleSite + "\nhub 9.9.9 \"Studio Vesk - VST - Vesk Hub\" src/hub\n",
                    {"--allow-processor", processor});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(
        run.err, std::string("is built for the catalogue at ") + VESK_HUB_ORIGIN + ", not " + test::kExampleSite))
        << run.err;
    EXPECT_TRUE(contains(run.err, std::string("is version ") + VESK_HUB_VERSION + ", but the hub line says 9.9.9"))
        << run.err;

    // The test build says what it is.
    run = catalogue(std::string("site ") + VESK_HUB_ORIGIN + "\nhub " + VESK_HUB_VERSION +
                        " \"Studio Vesk - VST - Vesk Hub\" src/testing\n",
                    {"--allow-processor", processor});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "vesk_hub.so is a testing build of the hub")) << run.err;
}

TEST_F(PublishReleaseGateTest, CommandsRefuseBadInputAndNeverShowKeyMaterial) {
    const std::string secret = test::readFile(keyFile).substr(0, 128);
    writeFiles({{"Fernwell/Fernwell.so", "x"},
                {"old.vpk", "precious"},
                {"body", "VESKHUB1\nsite\t" + test::kExampleSite + "\n"}});
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // in stderr
    };
    const std::vector<Case> cases = {
        // --force is offered only where it would replace the file.
        {"pack over an existing file",
         {"pack", scratch.file("Fernwell"), scratch.file("old.vpk")},
         1,
         "old.vpk already exists and is not a package written earlier, so it is kept; choose another name"},
        {"pack over the signing key",
         {"pack", scratch.file("Fernwell"), keyFile},
         1,
         "maker.key already exists and is not a package written earlier, so it is kept; choose another name"},
        {"pack to a device",
         {"pack", "--force", scratch.file("Fernwell"), "/dev/full"},
         1,
         "/dev/full exists and is not a regular file"},
        {"sign to a device",
         {"sign", "--force", keyFile, scratch.file("body"), "/dev/full"},
         1,
         "/dev/full exists and is not a regular file"},
        {"sign over an existing file",
         {"sign", keyFile, scratch.file("body"), scratch.file("old.vpk")},
         1,
         "old.vpk already exists and is not a signed manifest written earlier"},
        {"catalogue with key and description swapped",
         {"catalogue", keyFile, scratch.file("body"), scratch.file("site")},
         1,
         "is not a secret key file"},
        {"verify given the secret key", {"verify", secret, scratch.file("body")}, 1, "a secret key's length"},
        {"verify given a short key",
         {"verify", secret.substr(0, 63), scratch.file("body")},
         1,
         "the key given is 63 hex digits"},
        {"unknown option",
         {"pack", "--frce", scratch.file("Fernwell"), scratch.file("new.vpk")},
         2,
         "unknown option --frce"},
        {"list of a file that is no package", {"list", scratch.file("body")}, 1, "not a package: no VPK1 header"},
        {"pack with --force over a file that is no package",
         {"pack", "--force", scratch.file("Fernwell"), scratch.file("old.vpk")},
         1,
         "old.vpk exists and is not a package written earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ProgramResult run = tool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_FALSE(contains(run.err, "give --force")) << run.err;
        EXPECT_FALSE(contains(run.out + run.err, secret.substr(0, 64))) << run.out << run.err;
        EXPECT_FALSE(contains(run.out + run.err, secret.substr(64))) << run.out << run.err;
        EXPECT_EQ(test::readFile(scratch.file("old.vpk")), "precious");
        EXPECT_EQ(test::readFile(keyFile).substr(0, 128), secret);
        EXPECT_FALSE(anyTemporaryIn(scratch.path()));
    }
    EXPECT_FALSE(test::fileExists(scratch.file("new.vpk")));
    EXPECT_FALSE(test::fileExists(scratch.file("site")));

    // With --force an earlier package is replaced.
    ASSERT_TRUE(test::writeFile(scratch.file("Fernwell/Fernwell.so"), "first"));
    ASSERT_EQ(tool({"pack", scratch.file("Fernwell"), scratch.file("new.vpk")}).exitCode, 0);
    const std::string first = test::readFile(scratch.file("new.vpk"));
    ASSERT_TRUE(test::writeFile(scratch.file("Fernwell/Fernwell.so"), "second"));
    const test::ProgramResult unforced = tool({"pack", scratch.file("Fernwell"), scratch.file("new.vpk")});
    EXPECT_EQ(unforced.exitCode, 1);
    EXPECT_TRUE(contains(unforced.err, "new.vpk already exists; give --force to replace it")) << unforced.err;
    EXPECT_EQ(test::readFile(scratch.file("new.vpk")), first);
    const test::ProgramResult forced = tool({"pack", "--force", scratch.file("Fernwell"), scratch.file("new.vpk")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(test::readFile(scratch.file("new.vpk")).substr(0, 4), "VPK1");
    EXPECT_NE(test::readFile(scratch.file("new.vpk")), first);
}

// A mistake is named in one line, with the likely meaning of a misspelt
// word and the command's usage, never with the whole help.
TEST_F(PublishReleaseGateTest, MistakesAreNamedInOneLineWithTheLikelyMeaning) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
        std::string usage;  // the next line starts so; empty: no usage follows
    };
    const std::vector<Case> cases = {
        {{"catalog", "catalogue.txt"}, "vesk-publish: unknown command 'catalog'; did you mean 'catalogue'?", ""},
        {{"verfiy", "x"}, "vesk-publish: unknown command 'verfiy'; did you mean 'verify'?", ""},
        {{"frobnicate"}, "vesk-publish: unknown command 'frobnicate'", ""},
        {{"pack", "--frce", "a", "b"},
         "vesk-publish pack: unknown option --frce; did you mean --force?",
         "usage: vesk-publish pack "},
        {{"catalogue", "--allow-procesor", "x86_64", "a", "b", "c"},
         "vesk-publish catalogue: unknown option --allow-procesor; did you mean --allow-processor?",
         "usage: vesk-publish catalogue "},
        {{"verify", "--colour", "a", "b"},
         "vesk-publish verify: unknown option --colour",
         "usage: vesk-publish verify "},
        {{"pack", "src"}, "vesk-publish pack: missing <package-out>", "usage: vesk-publish pack "},
        {{"keygen"}, "vesk-publish keygen: missing <secret-key-file>", "usage: vesk-publish keygen "},
        {{"catalogue", "catalogue.txt", "maker.key"},
         "vesk-publish catalogue: missing <out-folder>",
         "usage: vesk-publish catalogue "},
        {{"list", "a.vpk", "b.vpk"}, "vesk-publish list: one argument too many: 'b.vpk'", "usage: vesk-publish list "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.firstLine);
        const test::ProgramResult run = tool(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = splitLines(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.firstLine);
        EXPECT_LE(lines.size(), 5u) << run.err;
        if (!c.usage.empty()) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[1].rfind(c.usage, 0), 0u) << run.err;
        }
        EXPECT_EQ(lines.back(), "run 'vesk-publish " + (c.usage.empty() ? std::string() : c.args[0] + " ") +
                                    "--help' for " + (c.usage.empty() ? "the commands" : "the whole help"));
    }
}

// The public key of a key file, and the plug-in ids a catalogue may name,
// are a command away.
TEST_F(PublishReleaseGateTest, PubkeyPrintsAKeyFilesPublicKeyAndKnownIdsTheHubsTable) {
    const test::ProgramResult pubkey = tool({"pubkey", keyFile});
    EXPECT_EQ(pubkey.exitCode, 0) << pubkey.err;
    EXPECT_EQ(pubkey.out, publicKeyHex + "\n");
    const test::ProgramResult second = tool({"keygen", scratch.file("second.key")});
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(tool({"pubkey", scratch.file("second.key")}).out, second.out);
    EXPECT_NE(second.out, pubkey.out);

    ASSERT_TRUE(test::writeFile(scratch.file("notes.txt"), "not a key\n"));
    for (const std::string& path : {scratch.file("notes.txt"), scratch.file("absent.key")}) {
        const test::ProgramResult refused = tool({"pubkey", path});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(contains(refused.err, "vesk-publish pubkey: ")) << refused.err;
    }

    const test::ProgramResult ids = tool({"known-ids"});
    EXPECT_EQ(ids.exitCode, 0) << ids.err;
    std::string expected;
    for (const KnownPlugin& plugin : knownPlugins)
        expected += std::string(plugin.id) + "  " + plugin.displayName + "\n";
    EXPECT_EQ(ids.out, expected);
    EXPECT_EQ(splitLines(ids.out).size(), static_cast<std::size_t>(knownPluginCount));
}

TEST_F(PublishReleaseGateTest, EveryCommandHasHelpAndTheToolItsVersion) {
    for (const std::string command :
         {"keygen", "pack", "split", "sign", "catalogue", "verify", "list", "pubkey", "known-ids"}) {
        for (const std::string flag : {"-h", "--help"}) {
            SCOPED_TRACE(command + " " + flag);
            const test::ProgramResult run = tool({command, flag});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out.rfind("usage: vesk-publish " + command, 0), 0u) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_FALSE(test::fileExists("--help"));
    EXPECT_FALSE(test::fileExists("-h"));
    const test::ProgramResult version = tool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("vesk-publish ") + VESK_PROJECT_VERSION + "\n");
}

TEST_F(PublishReleaseGateTest, SignRefusesWhatTheHubWouldMisread) {
    const std::string fingerprint(128, 'a');
    auto plugin = [&](const std::string& id, const std::string& size = "10") {
        return "plugin\t" + id + "\t-\t1.0.0\tStudio Vesk - VST - Tidewater Pad\t-\t/p/64\t" + size + "\t" +
               fingerprint + "\t-\t0\t-\n";
    };
    const std::string head = "VESKHUB1\nsite\t" + test::kExampleSite + "\n";
    struct Case {
        std::string name, body, message;
    };
    const std::vector<Case> cases = {
        {"unknown id", head + plugin("VsZz"), "line 3: plug-in id 'VsZz' is not one the hub knows"},
        {"no such day", head + "date\t2027-02-29\n", "line 3: date '2027-02-29' is not a real date"},
        {"a date far ahead", head + "date\t2099-12-31\n", "line 3: date '2099-12-31' is more than a year beyond today"},
        {"site with a path", "VESKHUB1\nsite\t" + test::kExampleSite + "/api\n",
         "line 2: site '" + test::kExampleSite + "/api'"},
        {"site over http", "VESKHUB1\nsite\thttp://catalogue.example.invalid\n", "is not https://"},
        {"plugin line with a field too many", head + plugin("VsTw").substr(0, plugin("VsTw").size() - 1) + "\tx\n",
         "line 3: a plugin line has 12 tab-separated fields, this one 13"},
        {"size not a number", head + plugin("VsTw", "12kB"), "the arm64 size '12kB' is not a decimal number"},
        {"size with a sign", head + plugin("VsTw", "-1"),
         "line 3: the arm64 size '-1' is not a decimal number that fits in 64 bits: the hub skips the line"},
        {"size of 2^64", head + plugin("VsTw", "18446744073709551616"), "the arm64 size '18446744073709551616'"},
        {"size of a package not offered",
         head + "plugin\tVsTw\t-\t1.0.0\tStudio Vesk - VST - Tidewater Pad\t-\t/p/64\t10\t" + fingerprint +
             "\t-\t 0\t-\n",
         "line 3: the arm32 size ' 0' is not a decimal number"},
        {"folder name the hub refuses",
         head + "plugin\tVsTw\t-\t1.0.0\tTidewater Pad\t-\t/p/64\t10\t" + fingerprint + "\t-\t0\t-\n",
         "line 3: folder name 'Tidewater Pad' is refused by the hub"},
        {"misspelt line kind", head + "plugn\tVsTw\n", "line 3: 'plugn' is no line kind the hub reads"},
        {"serial far beyond the signing time", head + "serial\t18446744073709551615\n",
         "line 3: serial 18446744073709551615 is more than a year beyond the signing time "},
        {"a manifest over 1 MiB", head + "date\t2026-12-01\n" + std::string(1048576, '#') + "\n",
         "a manifest body is at most 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFile(scratch.file("body"), c.body));
        const test::ProgramResult run = tool({"sign", keyFile, scratch.file("body"), scratch.file("manifest")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err.substr(0, 2000);
        EXPECT_FALSE(test::fileExists(scratch.file("manifest")));
    }
    // A serial ahead of the clock, within a year, is signed.
    const std::string ahead = std::to_string(static_cast<std::uint64_t>(std::time(nullptr)) + 300ull * 86400);
    ASSERT_TRUE(test::writeFile(scratch.file("body"), head + "serial\t" + ahead + "\n"));
    const test::ProgramResult soon = tool({"sign", keyFile, scratch.file("body"), scratch.file("manifest")});
    EXPECT_EQ(soon.exitCode, 0) << soon.err;
    EXPECT_EQ(tool({"verify", publicKeyHex, scratch.file("manifest")}).exitCode, 0);
    ASSERT_EQ(std::remove(scratch.file("manifest").c_str()), 0);

    // Named as intended, an unknown id is signed.
    ASSERT_TRUE(test::writeFile(scratch.file("body"), head + "serial\t1\n" + plugin("VsZz")));
    const test::ProgramResult allowed =
        tool({"sign", "--allow-id", "VsZz", keyFile, scratch.file("body"), scratch.file("manifest")});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_EQ(tool({"verify", publicKeyHex, scratch.file("manifest")}).exitCode, 1);
    EXPECT_EQ(tool({"verify", "--allow-id", "VsZz", publicKeyHex, scratch.file("manifest")}).exitCode, 0);

    // Over 1 MiB once signed, with lines the hub reads: refused for its size.
    std::string big = head;
    while (big.size() + plugin("VsTw").size() <= 1048576) big += plugin("VsTw");
    ASSERT_TRUE(test::writeFile(scratch.file("body"), big));
    const test::ProgramResult tooBig = tool({"sign", keyFile, scratch.file("body"), scratch.file("big")});
    EXPECT_EQ(tooBig.exitCode, 1);
    EXPECT_TRUE(contains(tooBig.err, "the hub fetches at most 1048576")) << tooBig.err;
    EXPECT_FALSE(test::fileExists(scratch.file("big")));
}

TEST_F(PublishReleaseGateTest, ListShowsEntriesSizesAndTheFingerprintOfAPackageOrItsChunks) {
    writeFiles({{"Fernwell/Fernwell.so", std::string(20000000, 'f')}, {"Fernwell/Presets/Dusk.fxp", "dusk"}});
    const test::ProgramResult pack = tool({"pack", scratch.file("Fernwell"), scratch.file("fernwell.vpk")});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    ASSERT_EQ(tool({"split", scratch.file("fernwell.vpk"), scratch.file("chunks")}).exitCode, 0);
    for (const std::string& what : {scratch.file("fernwell.vpk"), scratch.file("chunks")}) {
        SCOPED_TRACE(what);
        const test::ProgramResult list = tool({"list", what});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_TRUE(contains(list.out, "    20000000  Fernwell.so\n")) << list.out;
        EXPECT_TRUE(contains(list.out, "           4  Presets/Dusk.fxp\n")) << list.out;
        EXPECT_TRUE(contains(list.out, "2 entries, 20000004 bytes of files\n")) << list.out;
        EXPECT_TRUE(contains(list.out, pack.out)) << list.out;  // "size N\nfingerprint F\n"
    }
    // A chunk folder missing its last chunk is a truncated package; one
    // missing a chunk before the last names it.
    ASSERT_EQ(::rename(scratch.file("chunks/1").c_str(), scratch.file("chunk1").c_str()), 0);
    const test::ProgramResult truncated = tool({"list", scratch.file("chunks")});
    EXPECT_EQ(truncated.exitCode, 1);
    EXPECT_TRUE(contains(truncated.err, "truncated package in Fernwell.so")) << truncated.err;
    ASSERT_EQ(::rename(scratch.file("chunk1").c_str(), scratch.file("chunks/1").c_str()), 0);
    ASSERT_EQ(::unlink(scratch.file("chunks/0").c_str()), 0);
    const test::ProgramResult gap = tool({"list", scratch.file("chunks")});
    EXPECT_EQ(gap.exitCode, 1);
    EXPECT_TRUE(contains(gap.err, "chunk 0 missing")) << gap.err;
}

// Ctrl-C during a long pack over an existing output (with --force): the old
// output stays as it was and no temporary is left beside it.
TEST_F(PublishReleaseGateTest, AnInterruptedPackLeavesTheOldOutputAndNoTemporary) {
    ASSERT_TRUE(test::makeFolders(scratch.file("Big")));
    // A sparse file of many 1 MiB reads, cheap to make. The pack is long
    // because its reads of it stall, as on a slow drive: once the temporary
    // beside the output has started to grow, the gate keeps the next read
    // waiting, so the Ctrl-C surely lands while the package is being
    // written, on a fast machine as under the emulator or a sanitizer.
    const off_t bigSize = 16777216;
    const int fd = ::open(scratch.file("Big/Big.so").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, bigSize), 0);
    ::close(fd);
    ASSERT_TRUE(test::makeFolders(scratch.file("Small")));
    ASSERT_TRUE(test::writeFile(scratch.file("Small/Small.so"), "small"));
    ASSERT_EQ(tool({"pack", scratch.file("Small"), scratch.file("out.vpk")}).exitCode, 0);
    const std::string previous = test::readFile(scratch.file("out.vpk"));
    test::ReadGate gate;
    std::string gateError;
    ASSERT_TRUE(gate.start(scratch.file("Big/Big.so"), gateError)) << gateError;

    std::vector<std::string> command = test::targetProgramPrefix();
    command.insert(command.end(), {VESK_PUBLISH_TOOL, "pack", "--force", scratch.file("Big"), scratch.file("out.vpk")});
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, scratch.file("pack.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Each read of the input (the look for secrets, then the package) goes
    // on until the temporary beside the output has started to grow; the
    // read after that waits at the gate.
    const auto growing = [&] {
        std::vector<std::string> names;
        (void)listFolder(scratch.path(), names);
        struct stat info;
        for (const std::string& name : names)
            if (contains(name, "out.vpk.tmp-") && ::stat(scratch.file(name).c_str(), &info) == 0 && info.st_size > 0)
                return true;
        return false;
    };
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        if (!gate.nextRead(0.1)) {
            if (test::processEnded(pid)) break;
            continue;
        }
        writing = growing();
        if (!writing && !gate.pass()) break;
    }
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    gate.open();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(writing);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << status << " " << test::readFile(scratch.file("pack.err"));
    // It names the step it stopped.
    EXPECT_TRUE(contains(test::readFile(scratch.file("pack.err")),
                         "vesk-publish pack: interrupted while packing " + scratch.file("Big") + "; nothing written"))
        << test::readFile(scratch.file("pack.err"));
    EXPECT_EQ(test::readFile(scratch.file("out.vpk")), previous);
    EXPECT_FALSE(anyTemporaryIn(scratch.path()));
}

}  // namespace
}  // namespace vesk
