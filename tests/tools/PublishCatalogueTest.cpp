// vesk-publish catalogue and the whole-tree verify, run as the maker runs
// them; the manifest must read back through the hub's own reader.
#include <gtest/gtest.h>

#include <ctime>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "installer/FileHelpers.h"
#include "installer/PackageWriter.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/publish/PackageFileWriter.h"

namespace vesk {
namespace {

using test::contains;

// Chunk length in bytes, 16 MiB: the round-trip test expects each chunk but the last to be exactly
// this long, so a package one byte longer needs a second chunk.
constexpr std::uint64_t kChunk = 16777216;
// This one origin goes into the description, the hub's build note and the hand-written manifest.
// They have to agree, so change it only here. Names under .invalid are reserved and never resolve.
const std::string kSite = "https://catalogue.example.invalid:8443";
const std::string kLicence = "Studio Vesk licence\n\nThese test terms are for trying the catalogue only.\n";

// Flips one byte of a file in place; calling it twice restores the file.
void flipByte(const std::string& path, long offset) {
    // Mode r+b opens an existing file for update without truncating it, so the other bytes and the
    // length stay as they were. The offset must lie inside the file: beyond the end there is no
    // byte to read back, and the write would lengthen the file.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << path;
    std::fseek(file, offset, SEEK_SET);
    const int byte = std::fgetc(file);
    // Reading moved the position on by one, so it is set back to overwrite the same byte. C also
    // requires a reposition between a read and a write on one update stream.
    std::fseek(file, offset, SEEK_SET);
    // XOR with 0x20 is its own inverse and always changes the byte: 0x32 becomes 0x12, and a
    // second call gives 0x32 again.
    std::fputc(byte ^ 0x20, file);
    std::fclose(file);
}

// Shared ground for the tests: a scratch folder, a fresh signing key and the steps of a publishing
// run. makeSources writes the plug-in folders, description gives the text that names them, build
// saves that text and runs the tool into out(), and verify checks the result with the public key.
// GoogleTest constructs a new fixture for each test, so no test sees another's key or tree.
class PublishCatalogueTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests can rely on the key file and
    // both forms of the public key.
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        keyFile = scratch.file("maker.key");
        const test::ProgramResult keygen = tool({"keygen", keyFile});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        // The tool prints the public key first, as 64 hex digits for 32 bytes. Cutting there drops
        // whatever follows, such as the line end, so the text can be passed back as an argument.
        publicKeyHex = keygen.out.substr(0, 64);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(decodeHex(publicKeyHex, bytes));
        // std::copy does not check the room in the target. The 64 digits decode to 32 bytes, which
        // is just what the array holds.
        std::copy(bytes.begin(), bytes.end(), publicKey.begin());
    }

    test::ProgramResult tool(const std::vector<std::string>& args) {
        // The prefix has to come first, because it is what starts the tool when the target's
        // programs need a runner; the tool's path and its arguments follow it.
        std::vector<std::string> argv = test::targetProgramPrefix();
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runProgram(argv);
    }

    // Keys of the map are paths inside the folder and may have subfolders. Files already there
    // under other names stay, so a second call can replace one file of a folder and keep the rest.
    void writeFolder(const std::string& folder, const std::map<std::string, std::string>& files) {
        for (const auto& [path, contents] : files) {
            const std::string full = scratch.file("src/" + folder + "/" + path);
            // Cutting at the last slash gives the file's own parent: Presets/Dusk.fxp needs the
            // Presets folder before it can be written.
            ASSERT_TRUE(test::makeFolders(full.substr(0, full.rfind('/'))));
            ASSERT_TRUE(test::writeFile(full, contents));
        }
    }

    // Grainfield is one package for both builds, above 16 MiB (two chunks;
    // small, one chunk, where the size does not matter: hashing 16 MiB is slow
    // under the emulator); Kiln Keys is above the lowered threshold (one
    // chunk); Tidewater Pad and the hub have a package per build, in one piece.
    void makeSources(bool large = true) {
        // The large size is 16777216 + 3000 = 16780216 bytes before packing overhead, which spills
        // into a second chunk. The small one, 20000, is still above the description's chunk-above
        // 8192, so Grainfield is served as chunks under the same paths either way.
        const std::size_t grainfieldSize = large ? kChunk + 3000 : 20000;
        // Every plug-in carries a plugin.json naming its line's version and a
        // library per build it serves (one package for both carries two).
        const std::string arm64 = test::elfFile(test::ElfMachine::Arm64);
        const std::string arm32 = test::elfFile(test::ElfMachine::Arm32HardFloat);
        // One folder serves both builds, with the arm64 library at the top and the arm32 one in a
        // subfolder. The different seeds give the packages different contents, so one served in
        // place of another would be noticed.
        writeFolder("grainfield", {{"Grainfield.so", arm64 + test::seededBytes(grainfieldSize, 1)},
                                   {"arm32/Grainfield.so", arm32},
                                   {"plugin.json", "{\"version\": \"1.4.0\"}\n"},
                                   {"Presets/Dusk.fxp", "dusk"}});
        // The 9000 seeded bytes alone pass the 8192 threshold but are far below 16 MiB, which
        // gives exactly one chunk.
        writeFolder("kiln", {{"Kiln Keys.so", arm64 + test::seededBytes(9000, 2)},
                             {"arm32/Kiln Keys.so", arm32},
                             {"plugin.json", "{\"version\": \"0.9.12\"}\n"}});
        // A few hundred seeded bytes keep both Tidewater Pad packages below the threshold. The two
        // folders use the same library name, so only the build sets them apart.
        writeFolder("tide64", {{"Tidewater Pad.so", arm64 + test::seededBytes(600, 3)},
                               {"plugin.json", "{\"version\": \"2.0.1\"}\n"}});
        writeFolder("tide32", {{"Tidewater Pad.so", arm32 + test::seededBytes(500, 4)},
                               {"plugin.json", "{\"version\": \"2.0.1\"}\n"}});
        // The hub's libraries carry the build settings this catalogue needs.
        const std::string note = test::hubNoteText(kSite, publicKeyHex, "1.3.0");
        // The note carries the same site, public key and version as the description and signing
        // key. A test that signs with a further key must write these libraries again with a note
        // naming it.
        writeFolder("hub64", {{"vesk_hub.so", test::elfFile(test::ElfMachine::Arm64, note)},
                              {"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
        writeFolder("hub32", {{"vesk_hub.so", test::elfFile(test::ElfMachine::Arm32HardFloat, note)},
                              {"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
        // The licence the hub asks the musician to read, which every catalogue names.
        ASSERT_TRUE(test::writeFile(scratch.file("licence.txt"), kLicence));
    }

    std::string description(const std::string& extra = "") {
        // Kiln Keys names one folder twice, first as a relative path and then as a full one. The
        // tests expect a single shared package, so the two spellings must be recognised as the
        // same folder.
        return "# Studio Vesk catalogue\n"
               "site " +
               kSite +
               "\n"
               "date 2026-12-01\n"
               "chunk-above 8192\n"
               "hub 1.3.0 \"Studio Vesk - VST - Vesk Hub\" src/hub64 src/hub32\n"
               "plugin VsGf 1.4.0 \"Studio Vesk - VST - Grainfield\" src/grainfield kind=instrument\n"
               "plugin VsTw 2.0.1 \"Studio Vesk - VST - Tidewater Pad\" src/tide64 src/tide32\n"
               "plugin VsKk 0.9.12 \"Studio Vesk - VST - Kiln Keys\" src/kiln " +
               scratch.file("src/kiln") + "\n" + extra + "licence licence.txt\n";
    }

    // Writes the description beside the sources and builds into out.
    test::ProgramResult build(const std::string& text, const std::string& out) {
        // The file name is fixed because error messages begin with it, as in catalogue.txt:9. The
        // relative src/ paths in the text are looked up from the folder it lies in.
        const std::string path = scratch.file("catalogue.txt");
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(test::writeFile(path, text));
        return tool({"catalogue", path, keyFile, out});
    }

    void buildGood(bool large = true) {
        makeSources(large);
        const test::ProgramResult run = build(description(), out());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // Only the path: the fixture does not create the folder, so after a refused run its absence
    // shows that nothing was published.
    std::string out() const { return scratch.file("site"); }

    test::ProgramResult verify() { return tool({"verify", publicKeyHex, out()}); }

    test::TempDir scratch{"vesk-catalogue"};
    std::string keyFile;
    std::string publicKeyHex;
    // The same key as publicKeyHex, as bytes: the tool takes hex on its command line, while
    // verifyManifest takes the 32 raw bytes.
    std::array<std::uint8_t, 32> publicKey{};
};

// Checks the tree twice, first with the tool's own verify and then by reading the manifest and
// package files directly, so an error shared by the tool's writing and checking would still show.
TEST_F(PublishCatalogueTest, BuildsATreeThatVerifiesAndNamesWhatTheDescriptionSays) {
    buildGood();
    const test::ProgramResult verified = verify();
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_TRUE(contains(verified.out, "verified catalogue")) << verified.out;

    std::string signedBody;
    // Only the part covered by the signature comes back in signedBody, and that is what gets
    // parsed, the order a reader of the manifest has to keep.
    ASSERT_TRUE(verifyManifest(test::readFile(out() + "/api/hub/manifest"), publicKey, signedBody));
    Manifest manifest;
    ASSERT_TRUE(parseManifest(signedBody, manifest));
    EXPECT_EQ(manifest.site, kSite);
    EXPECT_EQ(manifest.date, "2026-12-01");
    ASSERT_TRUE(manifest.hasHub);
    EXPECT_EQ(manifest.hubRelease.version, "1.3.0");
    EXPECT_EQ(manifest.hubRelease.folder, "Studio Vesk - VST - Vesk Hub");
    // Fatal, because the table below takes the addresses of entries 0 to 2. Those pointers stay
    // valid as long as the manifest is not changed.
    ASSERT_EQ(manifest.entries.size(), 3u);

    // One row per release. The source names are folders under src, and a row with the same source
    // twice stands for a package shared by both builds.
    struct Expected {
        const ManifestEntry* entry;
        std::string id, version, folder, column2, arm64Source, arm32Source;
        std::uint64_t arm64Chunks, arm32Chunks;  // 0: one piece
    };
    // Rows follow the order of the description. The kind column reads instrument where the line
    // had kind=instrument, a dash where a plug-in line gave none, and is empty for the hub.
    const std::vector<Expected> table = {
        {&manifest.hubRelease, "VKhb", "1.3.0", "Studio Vesk - VST - Vesk Hub", "", "hub64", "hub32", 0, 0},
        {&manifest.entries[0], "VsGf", "1.4.0", "Studio Vesk - VST - Grainfield", "instrument", "grainfield",
         "grainfield", 2, 2},
        {&manifest.entries[1], "VsTw", "2.0.1", "Studio Vesk - VST - Tidewater Pad", "-", "tide64", "tide32", 0, 0},
        {&manifest.entries[2], "VsKk", "0.9.12", "Studio Vesk - VST - Kiln Keys", "-", "kiln", "kiln", 1, 1},
    };
    for (const Expected& row : table) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(row.entry->id, row.id);
        EXPECT_EQ(row.entry->version, row.version);
        EXPECT_EQ(row.entry->folder, row.folder);
        EXPECT_EQ(row.entry->pluginKind, row.column2);
        const std::vector<std::tuple<const PackageInfo*, std::string, std::uint64_t>> builds = {
            {&row.entry->packageArm64, row.arm64Source, row.arm64Chunks},
            {&row.entry->packageArm32, row.arm32Source, row.arm32Chunks}};
        for (const auto& [package, source, chunks] : builds) {
            SCOPED_TRACE(package->url);
            // The same package packed here independently.
            publish::PackageSummary expected;
            std::string error;
            // This relies on packing being repeatable: the same folder must give the same bytes,
            // or the size, fingerprint and contents compared below would differ from the published
            // ones.
            ASSERT_TRUE(
                publish::packFolder(scratch.file("src/" + source), scratch.file("expected.vpk"), expected, error))
                << error;
            EXPECT_EQ(package->size, expected.size);
            EXPECT_EQ(package->fingerprint, expected.fingerprint);
            ASSERT_EQ(package->url.substr(0, 1), "/");
            // A trailing slash in the URL is what marks a package served as numbered chunks;
            // without it the URL names one file.
            ASSERT_EQ(package->url.back() == '/', chunks > 0);

            // What the tree serves at that path is that package.
            std::string served;
            if (chunks == 0) {
                served = test::readFile(out() + package->url);
            } else {
                for (std::uint64_t i = 0; i < chunks; ++i) {
                    const std::string chunk = test::readFile(out() + package->url + std::to_string(i));
                    // The last chunk holds the remainder. For Grainfield, chunk 0 must be 16777216
                    // bytes and chunk 1 the size less 16777216; for Kiln Keys, chunk 0 is already
                    // the last and holds the whole package.
                    EXPECT_EQ(chunk.size(), i + 1 < chunks ? kChunk : expected.size - i * kChunk) << i;
                    // Chunks are joined in number order, which has to give back the package byte
                    // for byte.
                    served += chunk;
                }
                // Numbering starts at 0, so a file named after the count, such as 2 for
                // Grainfield, would be one chunk too many.
                EXPECT_FALSE(test::fileExists(out() + package->url + std::to_string(chunks)));
            }
            EXPECT_EQ(served, test::readFile(scratch.file("expected.vpk")));
        }
    }
    // One folder for both builds is packed once.
    EXPECT_EQ(manifest.entries[0].packageArm64.url, manifest.entries[0].packageArm32.url);
    // Separate source folders must keep separate URLs, or one build would be given the other's
    // library.
    EXPECT_NE(manifest.entries[1].packageArm64.url, manifest.entries[1].packageArm32.url);

    std::vector<std::string> names;
    // Looks in the folder that holds the site, where working files with .tmp- in their names would
    // show up if a finished run left them beside it.
    ASSERT_TRUE(listFolder(scratch.path(), names));
    for (const std::string& name : names) EXPECT_FALSE(contains(name, ".tmp-")) << name;
}

// Damages the tree in three rounds and puts it back after the first two, so the problems reported
// in a round come from that round alone.
TEST_F(PublishCatalogueTest, VerifyReportsEveryDamagedPackageAndADamagedManifest) {
    buildGood(false);
    // A package for one build is a file named after the build, while one shared by both lies in a
    // folder named any.
    const std::string onePiece = out() + "/packages/VsTw/2.0.1/arm64.vpk";
    const std::string chunk = out() + "/packages/VsGf/1.4.0/any/0";
    // A flipped byte leaves the length as it was, so only the fingerprint can give the damage
    // away.
    flipByte(onePiece, 40);
    flipByte(chunk, 1000);
    test::ProgramResult run = verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "plugin VsTw 2.0.1 arm64 (/packages/VsTw/2.0.1/arm64.vpk): the fingerprint"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "plugin VsGf 1.4.0 arm64+arm32 (/packages/VsGf/1.4.0/any/): the fingerprint"))
        << run.err;
    // Both faults appear in one run, so verify does not stop at the first. The Grainfield package
    // serves two builds but is counted once, which makes two problems and not three.
    EXPECT_TRUE(contains(run.err, "2 problem(s)")) << run.err;
    flipByte(onePiece, 40);
    flipByte(chunk, 1000);
    // Confirms that the second flips restored the files before other damage is done.
    ASSERT_EQ(verify().exitCode, 0);

    // A missing chunk, and a one-piece package that grew.
    const std::string kilnChunk = out() + "/packages/VsKk/0.9.12/any/0";
    // The bytes are read before the file is removed, because they are needed to put it back.
    const std::string kilnBytes = test::readFile(kilnChunk);
    ASSERT_EQ(std::remove(kilnChunk.c_str()), 0);
    const std::string hubPackage = out() + "/packages/hub/1.3.0/arm32.vpk";
    const std::string hubBytes = test::readFile(hubPackage);
    // One byte is added at the end, so the file no longer has the size in the manifest; the
    // message must quote the manifest's size, which is the original length.
    ASSERT_TRUE(test::writeFile(hubPackage, hubBytes + "x"));
    run = verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "plugin VsKk 0.9.12 arm64+arm32 (/packages/VsKk/0.9.12/any/): chunk 0 of 1 missing"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "hub 1.3.0 arm32 (/packages/hub/1.3.0/arm32.vpk): ")) << run.err;
    EXPECT_TRUE(contains(run.err, "manifest says " + std::to_string(hubBytes.size()))) << run.err;
    ASSERT_TRUE(test::writeFile(kilnChunk, kilnBytes));
    ASSERT_TRUE(test::writeFile(hubPackage, hubBytes));
    ASSERT_EQ(verify().exitCode, 0);

    // One changed byte in the signed part.
    const std::string manifestPath = out() + "/api/hub/manifest";
    // The first 2.0.1 in the manifest is Tidewater Pad's version. Its 2 turns into byte 0x12, so
    // the length stays the same and only the signature can show the change.
    flipByte(manifestPath, static_cast<long>(test::readFile(manifestPath).find("2.0.1")));
    run = verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "NOT verified")) << run.err;
}

// Builds the tree and a signed manifest by hand, so that the manifest can hold URLs of forms the
// catalogue command does not write in the other tests.
TEST_F(PublishCatalogueTest, VerifyCountsPackagesItCannotCheckAsProblems) {
    // A well-formed package with a library for each build, so the one line with a usable URL gives
    // verify nothing to report.
    const std::vector<std::uint8_t> bytes =
        buildPackage(std::vector<PackageFile>{{"Zither.so", test::elfFile(test::ElfMachine::Arm64)},
                                              {"Zither-arm32.so", test::elfFile(test::ElfMachine::Arm32HardFloat)},
                                              {"plugin.json", "{\"version\": \"1.0.0\"}\n"}});
    const std::string package(bytes.begin(), bytes.end());
    // The manifest states a package's fingerprint as the BLAKE2b-512 hash of the whole file, 64
    // bytes written as 128 hex digits.
    const std::string fingerprint = toHex(blake2b512(package.data(), package.size()));
    ASSERT_TRUE(test::makeFolders(out() + "/packages"));
    ASSERT_TRUE(test::makeFolders(out() + "/api/hub"));
    ASSERT_TRUE(test::writeFile(out() + "/packages/good.vpk", package));
    const std::string size = std::to_string(package.size());
    // Makes one tab-separated plug-in line with the URL, size and fingerprint given twice, first
    // for arm64 and then for arm32. As both name the same package, messages speak of arm64+arm32
    // and count it once.
    auto line = [&](const std::string& id, const std::string& url,
                    const std::string& folder = "Studio Vesk - VST - Zither") {
        return "plugin\t" + id + "\t-\t1.0.0\t" + folder + "\t-\t" + url + "\t" + size + "\t" + fingerprint + "\t" +
               url + "\t" + size + "\t" + fingerprint + "\n";
    };
    // Four lines with the same true size and fingerprint, so only the URL decides: the catalogue's
    // own site in full, another host, a file that is not there, and a path with two dots. That
    // last path would lead to the existing good.vpk if it were followed, so it has to be refused
    // for its form.
    const std::string body = "VESKHUB1\nsite\t" + kSite + "\nserial\t1\n" + line("VsGf", kSite + "/packages/good.vpk") +
                             line("VsTw", "https://elsewhere.example.invalid/packages/good.vpk") +
                             line("VsBt", "/packages/gone.vpk") + line("VsKk", "/packages/../packages/good.vpk");
    ASSERT_TRUE(test::writeFile(scratch.file("body"), body));
    // The body must be signed with the fixture's key, or verify would stop at the manifest and say
    // nothing about the packages.
    const test::ProgramResult sign = tool({"sign", keyFile, scratch.file("body"), out() + "/api/hub/manifest"});
    ASSERT_EQ(sign.exitCode, 0) << sign.err;

    const test::ProgramResult run = verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(contains(run.err, "VsGf")) << run.err;  // a full URL on the catalogue's own site is fine
    EXPECT_TRUE(contains(run.err,
                         "plugin VsTw 1.0.0 arm64+arm32 (https://elsewhere.example.invalid/packages/good.vpk)"
                         ": not checkable"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "plugin VsBt 1.0.0 arm64+arm32 (/packages/gone.vpk): file missing")) << run.err;
    EXPECT_TRUE(contains(run.err, "plugin VsKk 1.0.0 arm64+arm32 (/packages/../packages/good.vpk): not checkable"))
        << run.err;
    // Four lines less the good one leaves three, each counted once although it covers two builds.
    EXPECT_TRUE(contains(run.err, "3 problem(s)")) << run.err;
}

// During a key rotation the manifest carries a line per key: a folder is
// checked as a hub trusting the keys given reads it, each line named by the
// key that signed it, and the keys it retires are shown.
TEST_F(PublishCatalogueTest, VerifyChecksAFolderAgainstSeveralKeysAndShowsRetiredKeys) {
    const test::ProgramResult keygen = tool({"keygen", scratch.file("new.key")});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    const std::string newKeyHex = keygen.out.substr(0, 64);
    // Any 64 hex digits will do here, since a retired key is only named and signs nothing.
    const std::string retired(64, 'e');
    makeSources(false);
    // The hub released in the rotation trusts both keys.
    const std::string note = test::hubNoteText(kSite, publicKeyHex, "1.3.0") + "key=" + newKeyHex + "\n";
    // Only the library is replaced; the plugin.json that makeSources wrote stays beside it. This
    // must therefore come after makeSources, which would otherwise put back the note with one key.
    writeFolder("hub64", {{"vesk_hub.so", test::elfFile(test::ElfMachine::Arm64, note)}});
    writeFolder("hub32", {{"vesk_hub.so", test::elfFile(test::ElfMachine::Arm32HardFloat, note)}});
    ASSERT_TRUE(test::writeFile(scratch.file("catalogue.txt"), description("retire " + retired + "\n")));
    // The old key signs last: hubs that know only it read only the last line.
    const test::ProgramResult built =
        tool({"catalogue", scratch.file("catalogue.txt"), scratch.file("new.key"), keyFile, out()});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    // Three readers are tried: a hub that trusts only the new key, one that trusts only the old,
    // and one that trusts both. The folder has to verify for each of them.
    for (const std::vector<std::string>& keys :
         std::vector<std::vector<std::string>>{{newKeyHex}, {publicKeyHex}, {newKeyHex, publicKeyHex}}) {
        SCOPED_TRACE(keys.size() == 2 ? "both keys" : keys[0] == newKeyHex ? "the new key" : "the old key");
        // The number of keys varies, so the arguments are put together here: the command, the
        // keys, and the folder last.
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), keys.begin(), keys.end());
        args.push_back(out());
        const test::ProgramResult run = tool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "verified catalogue " + out())) << run.out;
        EXPECT_TRUE(contains(run.out, "retires key " + retired + "\n")) << run.out;
        if (keys.size() == 2) {
            EXPECT_TRUE(contains(run.out, "sig line 1 of 2: verified by key " + newKeyHex + "\n")) << run.out;
            EXPECT_TRUE(contains(run.out, "sig line 2 of 2: verified by key " + publicKeyHex + "\n")) << run.out;
        } else {
            const bool isNew = keys[0] == newKeyHex;
            EXPECT_TRUE(contains(run.out, std::string("sig line 1 of 2: ") +
                                              (isNew ? "verified by key " + newKeyHex : "no given key verifies it")))
                << run.out;
        }
    }
    // The manifest file alone is read the same way.
    const test::ProgramResult file = tool({"verify", newKeyHex, out() + "/api/hub/manifest"});
    EXPECT_EQ(file.exitCode, 0) << file.err;
    EXPECT_TRUE(contains(file.out, "retires key " + retired + "\n")) << file.out;

    // A key that signed no line verifies nothing.
    const std::string stranger(64, '1');
    // The same refusal is tried with one unknown key and then with two, as verify takes either
    // form.
    const test::ProgramResult other = tool({"verify", stranger, out()});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_TRUE(contains(other.err, "NOT verified")) << other.err;
    const test::ProgramResult others = tool({"verify", stranger, std::string(64, '2'), out()});
    EXPECT_EQ(others.exitCode, 1);
    EXPECT_TRUE(contains(others.err, "NOT verified: no sig line verifies with a given key")) << others.err;
}

// The hub asks every musician to read the licence at the site's /licence
// before accepting it: the catalogue publishes it there, and is not built
// without one unless that is named as intended.
TEST_F(PublishCatalogueTest, PublishesTheLicenceWhereTheHubPointsAndIsNotBuiltWithoutOne) {
    buildGood(false);
    // Published as /licence without the .txt ending, and byte for byte as the maker wrote it.
    EXPECT_EQ(test::readFile(out() + "/licence"), kLicence);
    EXPECT_EQ(verify().exitCode, 0) << verify().err;

    std::string withoutLicence = description();
    withoutLicence.erase(withoutLicence.find("licence licence.txt\n"));
    const std::string token = "ghp_" + std::string("Zq7Rt2Vx9Lm4Nb8Kc1Hd6Jf3Gs5Pw0AyT4eU");
    struct Case {
        std::string name;
        std::string text;
        std::string licence;  // the licence file's text
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no licence line", withoutLicence, kLicence,
         "the description names no licence (licence <file>): the hub asks every musician to read the licence at " +
             kSite + "/licence before accepting it"},
        {"a licence file that is not there", withoutLicence + "licence missing.txt\n", kLicence,
         "catalogue.txt:9: licence file " + scratch.file("missing.txt") + " is not a file"},
        {"an empty licence", description(), "",
         "catalogue.txt:9: licence file " + scratch.file("licence.txt") + " is empty"},
        {"a second licence line", description() + "licence licence.txt\n", kLicence,
         "catalogue.txt:10: a second licence line"},
        {"a licence holding a token", description(), "Contact: " + token + "\n", "licence.txt holds a GitHub token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree has to go first, or the run could be refused because the folder exists rather
        // than for the reason in the case. The first pass removes the good catalogue built above.
        test::removeTree(out());
        // Written afresh for each case, since some cases leave an empty or unsuitable licence file
        // behind.
        ASSERT_TRUE(test::writeFile(scratch.file("licence.txt"), c.licence));
        const test::ProgramResult run = build(c.text, out());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // The message names the kind of secret found but must not repeat it, as error output often
        // ends up in logs.
        EXPECT_FALSE(contains(run.err, token)) << run.err;
        EXPECT_FALSE(test::fileExists(out()));
    }

    // A test catalogue says that it has none, and then serves none.
    ASSERT_TRUE(test::writeFile(scratch.file("licence.txt"), kLicence));
    ASSERT_TRUE(test::writeFile(scratch.file("catalogue.txt"), withoutLicence));
    // Calls the tool directly because build has no place for an option.
    const test::ProgramResult run =
        tool({"catalogue", "--allow-no-licence", scratch.file("catalogue.txt"), keyFile, out()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(test::fileExists(out() + "/api/hub/manifest"));
    EXPECT_FALSE(test::fileExists(out() + "/licence"));
}

// Every catalogue's serial is above the one it replaces, so hubs that took
// the old one take the new one; the maker may set it, never lower.
TEST_F(PublishCatalogueTest, TheSerialGrowsWithEveryRun) {
    makeSources(false);
    const std::string path = scratch.file("catalogue.txt");
    ASSERT_TRUE(test::writeFile(path, description()));
    const std::string manifestPath = out() + "/api/hub/manifest";
    // Parses the file as it stands, without checking the signature; the calls to verify cover
    // that.
    auto serialOf = [&] {
        Manifest manifest;
        EXPECT_TRUE(parseManifest(test::readFile(manifestPath), manifest));
        EXPECT_TRUE(manifest.hasSerial);
        return manifest.serial;
    };

    // With no catalogue to replace, the serial is the time of the run in seconds. The clock is
    // read before and after, and the serial must lie between the two, as a second may pass during
    // the run.
    const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    test::ProgramResult run = tool({"catalogue", path, keyFile, out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::uint64_t first = serialOf();
    EXPECT_GE(first, before);
    EXPECT_LE(first, static_cast<std::uint64_t>(std::time(nullptr)));
    EXPECT_EQ(verify().exitCode, 0);

    // Ahead of the clock, within a year: the next run counts on from it.
    const std::uint64_t ahead = static_cast<std::uint64_t>(std::time(nullptr)) + 300ull * 86400;
    // The folder now holds a catalogue, so --force is needed to replace it. 300 days is 25920000
    // seconds, which is inside the limit of a year.
    run = tool({"catalogue", "--force", "--serial", std::to_string(ahead), path, keyFile, out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(serialOf(), ahead);
    // No serial is given and the clock is well behind the last one, so the tool takes the old
    // serial plus one instead of the time.
    run = tool({"catalogue", "--force", path, keyFile, out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(serialOf(), ahead + 1);

    // Never below the catalogue it replaces, nor more than a year beyond the
    // signing time; the catalogue in place stays.
    const std::string kept = test::readFile(manifestPath);
    // 367 days is more than even a leap year, so the value stays over the limit however a year is
    // counted, with a day to spare for the time the test takes.
    const std::uint64_t beyond = static_cast<std::uint64_t>(std::time(nullptr)) + 367ull * 86400;
    // One serial below the catalogue in place, one just over a year ahead, and the largest 64-bit
    // value, which must be reported as too far ahead and not wrap round in the comparison.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"5", "--serial 5 is lower than the serial " + std::to_string(ahead + 1) + " of the catalogue it replaces"},
        {std::to_string(beyond),
         "--serial " + std::to_string(beyond) + " is more than a year beyond the signing time "},
        {"18446744073709551615", "--serial 18446744073709551615 is more than a year beyond the signing time "},
    };
    for (const auto& [serial, message] : refused) {
        run = tool({"catalogue", "--force", "--serial", serial, path, keyFile, out()});
        EXPECT_EQ(run.exitCode, 1) << serial;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // Even with --force, a refused run must leave the old manifest byte for byte.
        EXPECT_EQ(test::readFile(manifestPath), kept) << serial;
    }
    // Two keys, a retired one named: one sig line each, the last key's last.
    const std::string secondKey = scratch.file("second.key");
    ASSERT_EQ(tool({"keygen", secondKey}).exitCode, 0);
    // The retired key is written in capitals here and expected in small letters below, so the tool
    // has to bring it to one form.
    ASSERT_TRUE(test::writeFile(path, description("retire " + std::string(64, 'A') + "\n")));
    run = tool({"catalogue", "--force", path, secondKey, keyFile, out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string manifest = test::readFile(manifestPath);
    std::string signedBody;
    // The fixture's key signed last, and its signature covers everything before its own line. The
    // signed body therefore still contains the second key's sig line, which the next check looks
    // for.
    ASSERT_TRUE(verifyManifest(manifest, publicKey, signedBody));
    EXPECT_NE(signedBody.find("\nsig\t"), std::string::npos);
    Manifest read;
    ASSERT_TRUE(parseManifest(signedBody, read));
    EXPECT_EQ(read.retiredKeys, std::vector<std::string>{std::string(64, 'a')});
    // The catalogue in place had ahead + 1. The refused runs used up no serial, so this run gets
    // ahead + 2.
    EXPECT_EQ(read.serial, ahead + 2);
    EXPECT_EQ(verify().exitCode, 0) << verify().err;
}

// A catalogue in place whose serial lies far beyond the clock (from a leaked
// key, or written before serials were limited): counting on from it would
// bind that key for ever, so the run is refused and says how to go on.
TEST_F(PublishCatalogueTest, ACatalogueToReplaceWithASerialFarAheadIsNotCountedOn) {
    makeSources(false);
    const std::string path = scratch.file("catalogue.txt");
    ASSERT_TRUE(test::writeFile(path, description()));
    ASSERT_EQ(tool({"catalogue", path, keyFile, out()}).exitCode, 0);
    const std::string manifestPath = out() + "/api/hub/manifest";
    const std::string manifest = test::readFile(manifestPath);
    // The leading newline makes the match start at the beginning of a line, so the word cannot be
    // found inside another one.
    const std::size_t line = manifest.find("\nserial\t");
    ASSERT_NE(line, std::string::npos);
    // The search starts one past the match, as the match itself begins with a newline. It finds
    // the end of the serial line.
    const std::size_t end = manifest.find('\n', line + 1);
    // The two largest 64-bit values. Adding one to the first still fits, while adding one to the
    // second would wrap to 0, so the limit has to be checked before counting on.
    for (const std::string serial : {"18446744073709551614", "18446744073709551615"}) {
        SCOPED_TRACE(serial);
        // Replaces the number and keeps the text on both sides; the rest begins with the newline
        // that ends the serial line. The signature no longer fits, and the run must still refuse
        // for the serial.
        const std::string farAhead = manifest.substr(0, line) + "\nserial\t" + serial + manifest.substr(end);
        ASSERT_TRUE(test::writeFile(manifestPath, farAhead));
        const test::ProgramResult run = tool({"catalogue", "--force", path, keyFile, out()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("the catalogue it replaces has serial " + std::string(serial) +
                               ", more than a year beyond the signing time "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("publish into an empty folder, signed with a new key"), std::string::npos) << run.err;
        // Compared with the edited text, not the original, because that is what lay in the folder
        // when the run was refused.
        EXPECT_EQ(test::readFile(manifestPath), farAhead);
    }
}

TEST_F(PublishCatalogueTest, RefusesABadDescriptionWithItsLineAndLeavesNothing) {
    makeSources(false);
    ASSERT_TRUE(test::makeFolders(scratch.file("src/linked")));
    ASSERT_TRUE(test::writeFile(scratch.file("src/linked/Linked.so"), "so"));
    // The target is relative, so the link leads to the real Linked.so beside it. It is refused for
    // being a link, not for leading nowhere.
    ASSERT_EQ(::symlink("Linked.so", scratch.file("src/linked/Alias.so").c_str()), 0);
    // A valid line for the cases that write their own site line, so the fault under test is the
    // only one in the text.
    const std::string plugin = "plugin VsZz 1.0.0 \"Studio Vesk - VST - Zither\" src/tide64\n";

    struct Case {
        std::string name, text, message;
    };
    const std::vector<Case> cases = {
        {"unknown key", description("colour blue\n"), "catalogue.txt:9: unknown key 'colour'"},
        {"missing folder", description("plugin VsZz 1.0.0 \"Studio Vesk - VST - Zither\" src/nowhere\n"),
         "catalogue.txt:9: folder " + scratch.file("src/nowhere") + " does not exist"},
        {"folder name the hub refuses", description("plugin VsZz 1.0.0 \"Zither\" src/tide64\n"),
         "catalogue.txt:9: folder name 'Zither' is refused by the hub"},
        {"folder name with dots", description("plugin VsZz 1.0.0 \"Studio Vesk - VST - ..\" src/tide64\n"),
         "is refused by the hub"},
        {"duplicate id", description("plugin VsGf 1.0.0 \"Studio Vesk - VST - Zither\" src/tide64\n"),
         "catalogue.txt:9: plug-in id VsGf is already in the catalogue"},
        {"duplicate folder name", description("plugin VsZz 1.0.0 \"Studio Vesk - VST - Kiln Keys\" src/tide64\n"),
         "is already used by another line"},
        {"id of five characters", description("plugin VsZzz 1.0.0 \"Studio Vesk - VST - Zither\" src/tide64\n"),
         "plug-in id 'VsZzz' is not 4 letters or digits"},
        {"id of three characters", description("plugin VsZ 1.0.0 \"Studio Vesk - VST - Zither\" src/tide64\n"),
         "plug-in id 'VsZ' is not 4 letters or digits"},
        {"version not dotted decimal", description("plugin VsZz 1.0-beta \"Studio Vesk - VST - Zither\" src/tide64\n"),
         "version '1.0-beta' is not dotted decimal"},
        {"unclosed quote", description("plugin VsZz 1.0.0 \"Studio Vesk - VST - Zither src/tide64\n"),
         "catalogue.txt:9: a double quote is not closed"},
        {"no site", "hub 1.3.0 \"Studio Vesk - VST - Vesk Hub\" src/hub64\n", "no site line"},
        {"second site", description("site " + kSite + "\n"), "catalogue.txt:9: a second site line"},
        {"a date far ahead", "site " + kSite + "\ndate 2099-12-31\n" + plugin,
         "catalogue.txt:2: date '2099-12-31' is more than a year beyond today"},
        {"origin with a trailing slash", "site " + kSite + "/\n" + plugin, "catalogue.txt:1: site '" + kSite + "/'"},
        {"origin over http", "site http://catalogue.example.invalid\n" + plugin, "is not an origin"},
        {"origin with a path", "site https://catalogue.example.invalid/api\n" + plugin, "is not an origin"},
        {"origin with a bad port", "site https://catalogue.example.invalid:99999\n" + plugin, "is not an origin"},
        // Found while packing, after the packages above it were written.
        {"a link in a plug-in folder",
         "site " + kSite + "\nplugin VsTw 2.0.1 \"Studio Vesk - VST - Tidewater Pad\" src/tide64 src/tide32\n" +
             "plugin VsZz 1.0.0 \"Studio Vesk - VST - Zither\" src/linked\n",
         "line 3 (Zither arm64+arm32): Alias.so is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ProgramResult run = build(c.text, out());
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // No case may create the folder, which also means the next one starts clean without
        // removing anything.
        EXPECT_FALSE(test::fileExists(out()));
        std::vector<std::string> names;
        ASSERT_TRUE(listFolder(scratch.path(), names));
        // This matters most for the linked folder, where the run fails after it has already
        // written packages that it must clear away.
        for (const std::string& name : names) EXPECT_FALSE(contains(name, ".tmp-")) << name;
    }
}

TEST_F(PublishCatalogueTest, NeverPublishesTheSecretKeyNorOverwritesAFolder) {
    makeSources(false);
    // The secret key inside a folder that would be packed.
    ASSERT_TRUE(test::writeFile(scratch.file("src/tide32/maker.key"), test::readFile(keyFile)));
    const std::string path = scratch.file("catalogue.txt");
    ASSERT_TRUE(test::writeFile(path, description()));
    // The key given for signing is the copy inside tide32, which is also one of the folders to
    // pack, so the run must stop before the key gets into a package.
    test::ProgramResult run = tool({"catalogue", path, scratch.file("src/tide32/maker.key"), out()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "(Tidewater Pad arm32): maker.key holds a vesk-publish secret key")) << run.err;
    EXPECT_FALSE(test::fileExists(out()));
    // Without this the next run could be refused for the key instead of for the folder in its way.
    ASSERT_EQ(std::remove(scratch.file("src/tide32/maker.key").c_str()), 0);

    // An earlier catalogue, or anything else, in the out-folder stays as it is.
    ASSERT_TRUE(test::makeFolders(out()));
    // One file that no catalogue run writes is enough to make the folder something other than an
    // earlier catalogue tree.
    ASSERT_TRUE(test::writeFile(out() + "/index.html", "hello"));
    run = build(description(), out());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "already exists and is not a catalogue tree written earlier, so it is kept"))
        << run.err;
    EXPECT_FALSE(contains(run.err, "--force")) << run.err;  // which would be refused too
    // The file must survive with its contents, which shows that the refusal came before anything
    // in the folder was touched.
    EXPECT_EQ(test::readFile(out() + "/index.html"), "hello");
}

}  // namespace
}  // namespace vesk
