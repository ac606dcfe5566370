// The index vesk-publish writes beside every package of a catalogue, the
// manifest lines that name them, verify holding each index to its package
// byte for byte, and list showing one. Run as the maker runs the tool; the
// tree is read back through the hub's own readers.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "base/Hex.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "installer/PackageIndex.h"
#include "installer/PackageReader.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::contains;

const std::string kIndexSite = "https://catalogue.example.invalid:8443";

class PublishIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyFile = scratch.file("maker.key");
        const test::ProgramResult keygen = tool({"keygen", keyFile});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        publicKeyHex = keygen.out.substr(0, 64);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(decodeHex(publicKeyHex, bytes));
        std::copy(bytes.begin(), bytes.end(), publicKey.begin());
        // Grainfield: one package for both builds, chunked, with a library
        // above the block size; Tidewater Pad: one piece per build; the hub too.
        // Each plug-in as the release gate takes it: a plugin.json naming its
        // version and a library per build it serves.
        const std::string arm64 = test::elfFile(test::ElfMachine::Arm64);
        const std::string arm32 = test::elfFile(test::ElfMachine::Arm32HardFloat);
        sources["grainfield"] = {{"Grainfield.so", arm64 + test::seededBytes(kIndexBlockSize + 5000, 1)},
                                 {"arm32/Grainfield.so", arm32},
                                 {"plugin.json", "{\"name\": \"Grainfield\", \"version\": \"1.4.0\"}\n"},
                                 {"Presets/Dusk.fxp", "dusk"}};
        sources["tide64"] = {{"Tidewater Pad.so", arm64 + test::seededBytes(600, 3)},
                             {"plugin.json", "{\"version\": \"2.0.1\"}\n"}};
        sources["tide32"] = {{"Tidewater Pad.so", arm32 + test::seededBytes(500, 4)},
                             {"plugin.json", "{\"version\": \"2.0.1\"}\n"}};
        const std::string note = test::hubNoteText(kIndexSite, publicKeyHex, "1.3.0");
        sources["hub64"] = {{"vesk_hub.so", test::elfFile(test::ElfMachine::Arm64, note)},
                            {"plugin.json", "{\"version\": \"1.3.0\"}\n"}};
        sources["hub32"] = {{"vesk_hub.so", test::elfFile(test::ElfMachine::Arm32HardFloat, note)},
                            {"plugin.json", "{\"version\": \"1.3.0\"}\n"}};
        for (const auto& [folder, files] : sources) {
            for (const auto& [path, contents] : files) {
                const std::string full = scratch.file("src/" + folder + "/" + path);
                ASSERT_TRUE(test::makeFolders(full.substr(0, full.rfind('/'))));
                ASSERT_TRUE(test::writeFile(full, contents));
            }
        }
        const std::string description = "site " + kIndexSite +
                                        "\n"
                                        "date 2026-12-01\n"
                                        "chunk-above 1000000\n"
                                        "hub 1.3.0 \"Studio Vesk - VST - Vesk Hub\" src/hub64 src/hub32\n"
                                        "plugin VsGf 1.4.0 \"Studio Vesk - VST - Grainfield\" src/grainfield\n"
                                        "plugin VsTw 2.0.1 \"Studio Vesk - VST - Tidewater Pad\" src/tide64 "
                                        "src/tide32\n"
                                        "licence licence.txt\n";
        ASSERT_TRUE(test::writeFile(scratch.file("licence.txt"), "Studio Vesk licence\n"));
        ASSERT_TRUE(test::writeFile(scratch.file("catalogue.txt"), description));
        const test::ProgramResult built = tool({"catalogue", scratch.file("catalogue.txt"), keyFile, out()});
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }

    test::ProgramResult tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = test::targetProgramPrefix();
        argv.push_back(VESK_PUBLISH_TOOL);
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runProgram(argv);
    }

    std::string out() const { return scratch.file("site"); }
    std::string manifestPath() const { return out() + "/api/hub/manifest"; }

    Manifest readManifest() {
        std::string signedBody;
        Manifest manifest;
        EXPECT_TRUE(verifyManifest(test::readFile(manifestPath()), publicKey, signedBody));
        EXPECT_TRUE(parseManifest(signedBody, manifest));
        return manifest;
    }

    // What the tree serves as the package: the file, or its chunks in order.
    std::string servedPackage(const PackageInfo& package) {
        if (package.url.back() != '/') return test::readFile(out() + package.url);
        std::string bytes;
        for (int i = 0; test::fileExists(out() + package.url + std::to_string(i)); ++i)
            bytes += test::readFile(out() + package.url + std::to_string(i));
        return bytes;
    }

    // Signs body (magic and lines) as the catalogue's manifest.
    void resign(const std::string& body) {
        ASSERT_TRUE(test::writeFile(scratch.file("body"), body));
        const test::ProgramResult sign = tool({"sign", "--force", keyFile, scratch.file("body"), manifestPath()});
        ASSERT_EQ(sign.exitCode, 0) << sign.err;
    }

    std::string signedBodyText() {
        const std::string text = test::readFile(manifestPath());
        return text.substr(0, text.find("\nsig\t") + 1);
    }

    test::ProgramResult verify() { return tool({"verify", publicKeyHex, out()}); }

    test::TempDir scratch{"vesk-index"};
    std::string keyFile, publicKeyHex;
    std::array<std::uint8_t, 32> publicKey{};
    std::map<std::string, std::map<std::string, std::string>> sources;
};

TEST_F(PublishIndexTest, EveryPackageHasAnIndexBesideItThatTheSignedManifestNames) {
    const Manifest manifest = readManifest();
    ASSERT_TRUE(manifest.hasHub);
    ASSERT_EQ(manifest.entries.size(), 2u);
    const std::vector<std::pair<const PackageInfo*, std::string>> packages = {
        {&manifest.hubRelease.packageArm64, "hub64"},      {&manifest.hubRelease.packageArm32, "hub32"},
        {&manifest.entries[0].packageArm64, "grainfield"}, {&manifest.entries[0].packageArm32, "grainfield"},
        {&manifest.entries[1].packageArm64, "tide64"},     {&manifest.entries[1].packageArm32, "tide32"}};
    std::set<std::string> indexUrls;
    bool sawBlocks = false, sawChunked = false;
    for (const auto& [package, source] : packages) {
        SCOPED_TRACE(package->url);
        const IndexInfo& index = package->index;
        ASSERT_FALSE(index.url.empty());
        const bool chunked = package->url.back() == '/';
        const std::string expectedUrl = package->url.substr(0, package->url.size() - (chunked ? 1 : 0)) + ".vpi";
        EXPECT_EQ(index.url, expectedUrl);
        sawChunked = sawChunked || package->url.back() == '/';
        indexUrls.insert(index.url);
        // The file the line names, with the line's size and fingerprint.
        const std::string bytes = test::readFile(out() + index.url);
        EXPECT_EQ(bytes.size(), index.size);
        EXPECT_EQ(toHex(blake2b512(bytes.data(), bytes.size())), index.fingerprint);
        PackageIndex read;
        ASSERT_EQ(readIndexFile(out() + index.url, index.size, read), IndexFault::none);
        // It is the index of the package as served, entry for entry the source folder's files.
        const std::string served = servedPackage(*package);
        EXPECT_EQ(read.packageSize, package->size);
        ASSERT_EQ(served.size(), package->size);
        const auto* data = reinterpret_cast<const std::uint8_t*>(served.data());
        MemorySource memory(data, served.size());
        PackageIndex again;
        PackageFault fault = PackageFault::none;
        ASSERT_TRUE(indexPackage(memory, served.size(), kIndexBlockSize, again, fault));
        EXPECT_EQ(encodePackageIndex(again), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        const auto& files = sources.at(source);
        ASSERT_EQ(read.entries.size(), files.size());
        for (const IndexEntry& entry : read.entries) {
            const std::string& contents = files.at(entry.path);
            EXPECT_EQ(entry.dataLength, contents.size()) << entry.path;
            EXPECT_EQ(entry.hash, blake2b512(contents.data(), contents.size())) << entry.path;
            EXPECT_EQ(served.compare(entry.dataOffset, entry.dataLength, contents), 0) << entry.path;
            sawBlocks = sawBlocks || !entry.blocks.empty();
        }
    }
    EXPECT_TRUE(sawBlocks && sawChunked);
    // One line per package: the package serving both builds has one.
    const std::string body = signedBodyText();
    std::size_t lines = 0;
    for (std::size_t at = body.find("\nindex\t"); at != std::string::npos; at = body.find("\nindex\t", at + 1)) ++lines;
    EXPECT_EQ(lines, indexUrls.size());
    EXPECT_EQ(lines, 5u);
    const test::ProgramResult verified = verify();
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
}

TEST_F(PublishIndexTest, VerifyHoldsEveryIndexToItsLineAndItsPackageByteForByte) {
    const Manifest manifest = readManifest();
    const PackageInfo& tide64 = manifest.entries[1].packageArm64;
    const PackageInfo& tide32 = manifest.entries[1].packageArm32;
    const std::string label = "plugin VsTw 2.0.1 arm64 (" + tide64.url + "): index " + tide64.index.url + ": ";
    const std::string indexFile = out() + tide64.index.url;
    const std::string good = test::readFile(indexFile);

    // Damaged after signing: the manifest's fingerprint no longer fits.
    std::string damaged = good;
    damaged[damaged.size() - 3] ^= 0x10;
    ASSERT_TRUE(test::writeFile(indexFile, damaged));
    test::ProgramResult run = verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, label + "the fingerprint of the file differs")) << run.err;

    // Gone.
    ASSERT_EQ(std::remove(indexFile.c_str()), 0);
    run = verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, label + "index file missing")) << run.err;
    ASSERT_TRUE(test::writeFile(indexFile, good));
    ASSERT_EQ(verify().exitCode, 0);

    // An index that lies, signed as if it were right: the other build's
    // index named for this package. Only the byte-for-byte check finds it.
    std::string body = signedBodyText();
    const std::string line = "index\t" + tide64.url + "\t" + tide64.index.url + "\t" +
                             std::to_string(tide64.index.size) + "\t" + tide64.index.fingerprint + "\n";
    const std::size_t at = body.find(line);
    ASSERT_NE(at, std::string::npos) << body;
    body.replace(at, line.size(),
                 "index\t" + tide64.url + "\t" + tide32.index.url + "\t" + std::to_string(tide32.index.size) + "\t" +
                     tide32.index.fingerprint + "\n");
    resign(body);
    run = verify();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "plugin VsTw 2.0.1 arm64 (" + tide64.url + "): index " + tide32.index.url +
                                      ": does not match the package: entry 1 (Tidewater Pad.so) differs"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "1 problem(s)")) << run.err;

    // An index line for a package no line names, and a second one for a
    // package: refused before signing, by the same check verify makes.
    const std::string fingerprint(128, 'a');
    ASSERT_TRUE(test::writeFile(scratch.file("body"),
                                signedBodyText() + "index\t/packages/none.vpk\t/packages/none.vpk.vpi\t10\t" +
                                    fingerprint + "\n" + "index\t" + tide32.url + "\t" + tide32.index.url + "\t" +
                                    std::to_string(tide32.index.size) + "\t" + tide32.index.fingerprint + "\n"));
    run = tool({"sign", "--force", keyFile, scratch.file("body"), manifestPath()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "an index line for /packages/none.vpk, which no plugin, expansion or hub line names"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "a second index line for " + tide32.url)) << run.err;
}

TEST_F(PublishIndexTest, ListShowsAnIndexEntryByEntryAndRefusesABrokenOne) {
    const Manifest manifest = readManifest();
    const PackageInfo& grainfield = manifest.entries[0].packageArm64;
    const std::string indexFile = out() + grainfield.index.url;
    test::ProgramResult run = tool({"list", indexFile});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PackageIndex index;
    ASSERT_EQ(readIndexFile(indexFile, kMaxPackageIndexBytes, index), IndexFault::none);
    for (const IndexEntry& entry : index.entries) {
        char row[200];
        std::snprintf(row, sizeof row, "%12llu  %12llu  %6zu  %-16s  %s\n",
                      static_cast<unsigned long long>(entry.dataOffset),
                      static_cast<unsigned long long>(entry.dataLength), entry.blocks.size(),
                      toHex(entry.hash).substr(0, 16).c_str(), entry.path.c_str());
        EXPECT_TRUE(contains(run.out, row)) << row << run.out;
    }
    EXPECT_TRUE(contains(run.out, "block size 1048576\npackage size " + std::to_string(grainfield.size) +
                                      "\nfingerprint " + grainfield.index.fingerprint + "\n"))
        << run.out;
    // The package itself still lists as a package.
    run = tool({"list", out() + manifest.entries[1].packageArm64.url});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Tidewater Pad.so")) << run.out;
    // An index cut short is refused.
    const std::string bytes = test::readFile(indexFile);
    ASSERT_TRUE(test::writeFile(scratch.file("cut.vpi"), bytes.substr(0, bytes.size() - 1)));
    run = tool({"list", scratch.file("cut.vpi")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "the hub refuses this index: cut short")) << run.err;
}

}  // namespace
}  // namespace vesk
