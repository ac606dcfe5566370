// Reading the signed part: line kinds, field counts, sizes, and which entry
// stands for a plug-in.
#include <gtest/gtest.h>

#include "catalogue/Manifest.h"
#include "base/SplitFields.h"
#include "tests/support/TestSigningKey.h"

namespace vesk {
namespace {

using Lines = std::vector<std::vector<std::string>>;
using test::manifestBody;


std::vector<std::string> pluginLine(const std::string& kind, const std::string& id, const std::string& version) {
    return {kind, id, "col2-" + id, version, "folder-" + id, "col5-" + id, "/a64/" + id, "64", "fp64-" + id,
            "/a32/" + id, "32", "fp32-" + id};
}

TEST(SplitFields, KeepsEveryPieceIncludingEmptyOnes) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(splitFields("", '\t'), Pieces{""});
    EXPECT_EQ(splitFields("abc", '\t'), Pieces{"abc"});
    EXPECT_EQ(splitFields("a\tb", '\t'), (Pieces{"a", "b"}));
    EXPECT_EQ(splitFields("\t", '\t'), (Pieces{"", ""}));
    EXPECT_EQ(splitFields("a\t\tb\t", '\t'), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(splitFields("1.4.0", '.'), (Pieces{"1", "4", "0"}));
    EXPECT_EQ(splitFields("x\n", '\n'), (Pieces{"x", ""}));
}

TEST(ParseManifest, ASiteLineAloneIsAManifest) {
    Manifest manifest;
    EXPECT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}}), manifest));
    EXPECT_EQ(manifest.site, test::kExampleSite);
    EXPECT_EQ(manifest.date, "");
    EXPECT_FALSE(manifest.hasHub);
    EXPECT_TRUE(manifest.entries.empty());
}

TEST(ParseManifest, WithoutASiteThereIsNoManifest) {
    const std::vector<Lines> bodies = {
        {{"date", "2026-03-01"}},
        {{"site", ""}},
        {{"site"}},                 // too few fields: ignored
        {{"site", test::kExampleSite}, {"site", ""}},  // the last one counts, even empty
        {{"Site", test::kExampleSite}},
        {{"SITE", test::kExampleSite}},
        {{" site", test::kExampleSite}},
    };
    for (const Lines& lines : bodies) {
        Manifest manifest;
        EXPECT_FALSE(parseManifest(manifestBody(lines), manifest)) << manifestBody(lines);
    }
}

TEST(ParseManifest, TheManifestIsEmptiedBeforeReading) {
    Manifest manifest;
    manifest.date = "old";
    manifest.hasHub = true;
    manifest.hubRelease.version = "9";
    manifest.entries.push_back(ManifestEntry{});
    EXPECT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}}), manifest));
    EXPECT_EQ(manifest.date, "");
    EXPECT_FALSE(manifest.hasHub);
    EXPECT_EQ(manifest.hubRelease.version, "");
    EXPECT_TRUE(manifest.entries.empty());
}

TEST(ParseManifest, DateAndSiteTakeTheLastLineEvenWhenEmpty) {
    Manifest manifest;
    ASSERT_TRUE(parseManifest(
        manifestBody({{"date", "2026-01-01"}, {"site", "https://first.invalid"}, {"site", test::kExampleSite}, {"date", ""}}),
        manifest));
    EXPECT_EQ(manifest.site, test::kExampleSite);
    EXPECT_EQ(manifest.date, "");
}

TEST(ParseManifest, APluginLineFillsEveryColumn) {
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite},
                                            {"plugin", "VsGf", "two", "1.4.0", "Grainfield", "five", "/pkg/gf64/",
                                             "5000000000", "fa", "https://x.invalid/gf32", "77", "fb"}}),
                              manifest));
    ASSERT_EQ(manifest.entries.size(), 1u);
    const ManifestEntry& e = manifest.entries[0];
    EXPECT_EQ(e.kind, "plugin");
    EXPECT_EQ(e.id, "VsGf");
    EXPECT_EQ(e.pluginKind, "two");
    EXPECT_EQ(e.version, "1.4.0");
    EXPECT_EQ(e.folder, "Grainfield");
    EXPECT_EQ(e.column5, "five");
    EXPECT_EQ(e.packageArm64.url, "/pkg/gf64/");
    EXPECT_EQ(e.packageArm64.size, 5000000000ull);
    EXPECT_EQ(e.packageArm64.fingerprint, "fa");
    EXPECT_EQ(e.packageArm32.url, "https://x.invalid/gf32");
    EXPECT_EQ(e.packageArm32.size, 77u);
    EXPECT_EQ(e.packageArm32.fingerprint, "fb");
}

TEST(ParseManifest, PluginLinesNeedTwelveFieldsAndIgnoreMore) {
    std::vector<std::string> eleven = pluginLine("plugin", "VsAa", "1.0.0");
    eleven.pop_back();
    std::vector<std::string> thirteen = pluginLine("plugin", "VsCc", "1.0.0");
    thirteen.push_back("extra");
    std::vector<std::string> expansionEleven = pluginLine("expansion", "VsDd", "1.0.0");
    expansionEleven.pop_back();
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite},
                                            eleven,
                                            pluginLine("plugin", "VsBb", "1.0.0"),
                                            thirteen,
                                            expansionEleven,
                                            pluginLine("expansion", "VsEe", "2.0.0")}),
                              manifest));
    ASSERT_EQ(manifest.entries.size(), 3u);
    EXPECT_EQ(manifest.entries[0].id, "VsBb");
    EXPECT_EQ(manifest.entries[1].id, "VsCc");
    EXPECT_EQ(manifest.entries[1].packageArm32.fingerprint, "fp32-VsCc");  // "extra" dropped
    EXPECT_EQ(manifest.entries[2].kind, "expansion");
    EXPECT_EQ(manifest.entries[2].id, "VsEe");
}

TEST(ParseManifest, AHubLineNeedsTenFieldsAndTheLastOneWins) {
    const std::vector<std::string> nine = {"hub", "VsHb", "1.3.0", "Vesk Hub", "/h64", "1", "f1", "/h32", "2"};
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}, nine}), manifest));
    EXPECT_FALSE(manifest.hasHub);

    ASSERT_TRUE(parseManifest(
        manifestBody({{"site", test::kExampleSite},
                      {"hub", "VsH1", "1.3.0", "Hub One", "/one64", "10", "fone64", "/one32", "11", "fone32", "x"},
                      {"hub", "VsH2", "1.4.0", "Hub Two", "/two64", "20", "ftwo64", "/two32", "21", "ftwo32"},
                      nine}),
        manifest));
    EXPECT_TRUE(manifest.hasHub);
    const ManifestEntry& hub = manifest.hubRelease;
    EXPECT_EQ(hub.kind, "hub");
    EXPECT_EQ(hub.id, "VsH2");
    EXPECT_EQ(hub.pluginKind, "");
    EXPECT_EQ(hub.version, "1.4.0");
    EXPECT_EQ(hub.folder, "Hub Two");
    EXPECT_EQ(hub.column5, "");
    EXPECT_EQ(hub.packageArm64.url, "/two64");
    EXPECT_EQ(hub.packageArm64.size, 20u);
    EXPECT_EQ(hub.packageArm64.fingerprint, "ftwo64");
    EXPECT_EQ(hub.packageArm32.url, "/two32");
    EXPECT_EQ(hub.packageArm32.size, 21u);
    EXPECT_EQ(hub.packageArm32.fingerprint, "ftwo32");
    EXPECT_TRUE(manifest.entries.empty());
}

// A size is plain decimal digits that fit in 64 bits; any other size refuses
// its whole line, plug-in, expansion or hub, whichever package holds it.
TEST(ParseManifest, SizesArePlainDigitsWithinRangeOrTheLineIsRefused) {
    const std::vector<std::pair<std::string, std::uint64_t>> taken = {
        {"0", 0},
        {"007", 7},
        {"4294967296", 4294967296ull},  // beyond 32 bits on every build
        {"18446744073709551615", 18446744073709551615ull},
    };
    const std::vector<std::string> refused = {
        "-1", "+5", " 5", "5 ", "5x", "123abc", "", "abc", "0x10", "1e3", "5\r",
        "18446744073709551616",  // 2^64
        "99999999999999999999",
    };
    const std::vector<std::string> hub = {"hub", "VsHb", "1.3.0", "Vesk Hub", "/h64", "1", "f1", "/h32", "2", "f2"};
    for (const auto& [text, expected] : taken) {
        std::vector<std::string> line = pluginLine("plugin", "VsGf", "1.0.0");
        line[7] = text;
        line[10] = text;
        std::vector<std::string> hubLine = hub;
        hubLine[5] = text;
        hubLine[8] = text;
        Manifest manifest;
        ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}, line, hubLine}), manifest));
        ASSERT_EQ(manifest.entries.size(), 1u) << text;
        EXPECT_EQ(manifest.entries[0].packageArm64.size, expected) << text;
        EXPECT_EQ(manifest.entries[0].packageArm32.size, expected) << text;
        ASSERT_TRUE(manifest.hasHub) << text;
        EXPECT_EQ(manifest.hubRelease.packageArm64.size, expected) << text;
        EXPECT_EQ(manifest.hubRelease.packageArm32.size, expected) << text;
    }
    for (const std::string& text : refused) {
        for (const std::size_t field : {std::size_t{7}, std::size_t{10}}) {
            std::vector<std::string> line = pluginLine("plugin", "VsGf", "1.0.0");
            line[field] = text;
            std::vector<std::string> expansion = pluginLine("expansion", "VsEe", "1.0.0");
            expansion[field] = text;
            std::vector<std::string> hubLine = hub;
            hubLine[field == 7 ? 5 : 8] = text;
            Manifest manifest;
            ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite},
                                                    pluginLine("plugin", "VsTw", "1.0.0"),
                                                    line,
                                                    expansion,
                                                    hubLine}),
                                      manifest));
            ASSERT_EQ(manifest.entries.size(), 1u) << "'" << text << "' in field " << field;
            EXPECT_EQ(manifest.entries[0].id, "VsTw");
            EXPECT_FALSE(manifest.hasHub) << "'" << text << "' in field " << field;
        }
    }
    // A refused hub line leaves the one before it standing.
    std::vector<std::string> badHub = hub;
    badHub[1] = "VsH2";
    badHub[5] = "-1";
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}, hub, badHub}), manifest));
    ASSERT_TRUE(manifest.hasHub);
    EXPECT_EQ(manifest.hubRelease.id, "VsHb");
}

TEST(ParseManifest, UnknownLinesAndOtherCasesAreIgnored) {
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite},
                                            {""},
                                            pluginLine("Plugin", "VsAa", "1"),
                                            pluginLine("PLUGIN", "VsBb", "1"),
                                            {"DATE", "2026-01-01"},
                                            {"sig", std::string(128, '0')},
                                            {"news", "new plug-ins soon"},
                                            pluginLine("plugin", "VsCc", "1")}),
                              manifest));
    EXPECT_EQ(manifest.date, "");
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(manifest.entries[0].id, "VsCc");
}

TEST(ParseManifest, ACarriageReturnStaysInTheLastField) {
    Manifest manifest;
    ASSERT_TRUE(parseManifest("VESKHUB1\r\nsite\t" + test::kExampleSite + "\r\ndate\t2026\r\n", manifest));
    EXPECT_EQ(manifest.site, test::kExampleSite + "\r");
    EXPECT_EQ(manifest.date, "2026\r");
}

TEST(FindManifestEntry, FirstPluginEntryWithTheIdAndNeverAnExpansion) {
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite},
                                            pluginLine("expansion", "VsGf", "9.0.0"),
                                            pluginLine("plugin", "VsGf", "1.0.0"),
                                            pluginLine("plugin", "VsGf", "2.0.0"),
                                            pluginLine("expansion", "VsTw", "1.0.0")}),
                              manifest));
    ASSERT_EQ(manifest.entries.size(), 4u);  // duplicates are kept

    const ManifestEntry* found = findManifestEntry(manifest, "VsGf");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &manifest.entries[1]);
    EXPECT_EQ(found->version, "1.0.0");

    EXPECT_EQ(findManifestEntry(manifest, "VsTw"), nullptr);
    EXPECT_EQ(findManifestEntry(manifest, "vsgf"), nullptr);
    EXPECT_EQ(findManifestEntry(manifest, "VsGf "), nullptr);
    EXPECT_EQ(findManifestEntry(Manifest{}, "VsGf"), nullptr);
}

TEST(BuildPackage, ThirtyTwoBitBuildsTakeTheArm32PackageAndAllOthersTheArm64One) {
    ManifestEntry entry;
    entry.packageArm64.url = "/a64";
    entry.packageArm32.url = "/a32";
    const bool thirtyTwoBit = sizeof(void*) == 4;
    EXPECT_EQ(buildPackage(entry).url, thirtyTwoBit ? "/a32" : "/a64");
    const ManifestEntry& constEntry = entry;
    EXPECT_EQ(&buildPackage(constEntry), thirtyTwoBit ? &entry.packageArm32 : &entry.packageArm64);
    buildPackage(entry).size = 5;
    EXPECT_EQ((thirtyTwoBit ? entry.packageArm32 : entry.packageArm64).size, 5u);
}

}  // namespace
}  // namespace vesk
