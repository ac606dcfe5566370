// Reading the signed part: line kinds, field counts, sizes, and which entry
// stands for a plug-in.
#include <gtest/gtest.h>

#include "base/SplitFields.h"
#include "catalogue/Manifest.h"
#include "tests/support/TestSigningKey.h"

namespace vesk {
namespace {

using Lines = std::vector<std::vector<std::string>>;
using test::manifestBody;

// Builds a complete twelve-field line for a plug-in or an expansion. Nearly every value carries
// the id, so a field read from the wrong column or the wrong line shows up as a wrong string. The
// two sizes stand at indexes 7 and 10 and the last fingerprint at index 11. Other tests overwrite
// or pop those places by number, so the order here must not change.
std::vector<std::string> pluginLine(const std::string& kind, const std::string& id, const std::string& version) {
    return {kind,         id,   "col2-" + id, version,      "folder-" + id, "col5-" + id,
            "/a64/" + id, "64", "fp64-" + id, "/a32/" + id, "32",           "fp32-" + id};
}

TEST(SplitFields, KeepsEveryPieceIncludingEmptyOnes) {
    using Pieces = std::vector<std::string>;
    // An empty text yields one empty piece, not an empty list. The count is the number of
    // separators plus one throughout: "a\t\tb\t" holds three tabs and so gives four pieces.
    EXPECT_EQ(splitFields("", '\t'), Pieces{""});
    EXPECT_EQ(splitFields("abc", '\t'), Pieces{"abc"});
    EXPECT_EQ(splitFields("a\tb", '\t'), (Pieces{"a", "b"}));
    EXPECT_EQ(splitFields("\t", '\t'), (Pieces{"", ""}));
    EXPECT_EQ(splitFields("a\t\tb\t", '\t'), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(splitFields("1.4.0", '.'), (Pieces{"1", "4", "0"}));
    // A text that ends in its separator gets a last empty piece, so whoever splits a text into
    // lines meets an empty line after the final newline.
    EXPECT_EQ(splitFields("x\n", '\n'), (Pieces{"x", ""}));
}

TEST(ParseManifest, ASiteLineAloneIsAManifest) {
    Manifest manifest;
    // Only the site is required. Date, hub and entries may all be absent, and then they keep their
    // empty defaults.
    EXPECT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}}), manifest));
    EXPECT_EQ(manifest.site, test::kExampleSite);
    EXPECT_EQ(manifest.date, "");
    EXPECT_FALSE(manifest.hasHub);
    EXPECT_TRUE(manifest.entries.empty());
}

TEST(ParseManifest, WithoutASiteThereIsNoManifest) {
    // Each body lacks a usable site in its own way. The last three show that the line's first
    // field is compared exactly: another letter case or a leading blank makes it an unknown line,
    // which is skipped.
    const std::vector<Lines> bodies = {
        {{"date", "2026-03-01"}},
        {{"site", ""}},
        {{"site"}},                                    // too few fields: ignored
        {{"site", test::kExampleSite}, {"site", ""}},  // the last one counts, even empty
        {{"Site", test::kExampleSite}},
        {{"SITE", test::kExampleSite}},
        {{" site", test::kExampleSite}},
    };
    for (const Lines& lines : bodies) {
        Manifest manifest;
        // The cases have no names, so the whole body is printed to tell which one failed.
        EXPECT_FALSE(parseManifest(manifestBody(lines), manifest)) << manifestBody(lines);
    }
}

TEST(ParseManifest, TheManifestIsEmptiedBeforeReading) {
    Manifest manifest;
    // Leftovers in every kind of member: a text, a flag, the hub's own fields and the list. A
    // parser that only wrote what it found would keep them, because the body read below holds
    // nothing but a site.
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
    // Both kinds appear twice. The second site replaces the first, and the empty second date wipes
    // "2026-01-01" instead of being skipped as if it were absent.
    ASSERT_TRUE(parseManifest(
        manifestBody(
            {{"date", "2026-01-01"}, {"site", "https://first.invalid"}, {"site", test::kExampleSite}, {"date", ""}}),
        manifest));
    EXPECT_EQ(manifest.site, test::kExampleSite);
    EXPECT_EQ(manifest.date, "");
}

TEST(ParseManifest, APluginLineFillsEveryColumn) {
    Manifest manifest;
    // Every column holds a different value, so two swapped columns cannot go unnoticed. The first
    // size, 5000000000, lies above 2^32 and would come out as 705032704 if it passed through a
    // 32-bit integer. One URL is a path and the other a full address, and both must come back
    // exactly as written, since parsing does not resolve them.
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
    // Dropping the last field takes away the 32-bit package's fingerprint. The line is then
    // ignored whole, not kept with an empty fingerprint.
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
    // Two of the five lines are one field short, which leaves three entries in the order of the
    // text. Plug-ins and expansions share this one list and are told apart by their kind.
    ASSERT_EQ(manifest.entries.size(), 3u);
    EXPECT_EQ(manifest.entries[0].id, "VsBb");
    EXPECT_EQ(manifest.entries[1].id, "VsCc");
    EXPECT_EQ(manifest.entries[1].packageArm32.fingerprint, "fp32-VsCc");  // "extra" dropped
    EXPECT_EQ(manifest.entries[2].kind, "expansion");
    EXPECT_EQ(manifest.entries[2].id, "VsEe");
}

TEST(ParseManifest, AHubLineNeedsTenFieldsAndTheLastOneWins) {
    // A hub line has neither a plug-in kind nor a column 5, so ten fields fill it. This one stops
    // before the second fingerprint.
    const std::vector<std::string> nine = {"hub", "VsHb", "1.3.0", "Vesk Hub", "/h64", "1", "f1", "/h32", "2"};
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}, nine}), manifest));
    EXPECT_FALSE(manifest.hasHub);

    // The same manifest object is read into again. The first hub line has an eleventh field and
    // still counts, the second replaces it, and the short line at the end neither replaces the
    // second nor clears it.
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
    // The hub line has no column for this or for column5, so both stay empty even though they
    // share a type with the plug-in entries.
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
    // The hub is kept apart from the entries, so code that walks the entries does not meet it.
    EXPECT_TRUE(manifest.entries.empty());
}

// A size is plain decimal digits that fit in 64 bits; any other size refuses
// its whole line, plug-in, expansion or hub, whichever package holds it.
TEST(ParseManifest, SizesArePlainDigitsWithinRangeOrTheLineIsRefused) {
    // Leading zeros are allowed, and the last value is 2^64 - 1, the largest that fits.
    const std::vector<std::pair<std::string, std::uint64_t>> taken = {
        {"0", 0},
        {"007", 7},
        {"4294967296", 4294967296ull},  // beyond 32 bits on every build
        {"18446744073709551615", 18446744073709551615ull},
    };
    // Many of these would pass a plain strtoull call, which skips leading blanks, takes a sign and
    // stops at the first odd character: "-1" would become 18446744073709551615 and "5x" would
    // become 5. Counting digits is not enough either, since 18446744073709551616 has twenty of
    // them, just like the largest value that fits.
    const std::vector<std::string> refused = {
        "-1",
        "+5",
        " 5",
        "5 ",
        "5x",
        "123abc",
        "",
        "abc",
        "0x10",
        "1e3",
        "5\r",
        "18446744073709551616",  // 2^64
        "99999999999999999999",
    };
    // A valid hub line whose sizes stand at indexes 5 and 8, where a plug-in line has them at 7
    // and 10.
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
        // An assertion that ends the test, because the next checks index the first entry.
        ASSERT_EQ(manifest.entries.size(), 1u) << text;
        EXPECT_EQ(manifest.entries[0].packageArm64.size, expected) << text;
        EXPECT_EQ(manifest.entries[0].packageArm32.size, expected) << text;
        ASSERT_TRUE(manifest.hasHub) << text;
        EXPECT_EQ(manifest.hubRelease.packageArm64.size, expected) << text;
        EXPECT_EQ(manifest.hubRelease.packageArm32.size, expected) << text;
    }
    for (const std::string& text : refused) {
        // Only one of the two sizes is spoilt at a time. The other stays valid, so this shows that
        // either one alone is enough to refuse the line.
        for (const std::size_t field : {std::size_t{7}, std::size_t{10}}) {
            std::vector<std::string> line = pluginLine("plugin", "VsGf", "1.0.0");
            line[field] = text;
            std::vector<std::string> expansion = pluginLine("expansion", "VsEe", "1.0.0");
            expansion[field] = text;
            std::vector<std::string> hubLine = hub;
            // Maps the plug-in column to the hub column of the same package: 7 becomes 5 for the
            // 64-bit one, 10 becomes 8 for the 32-bit one.
            hubLine[field == 7 ? 5 : 8] = text;
            Manifest manifest;
            // The VsTw line is valid and must survive beside three bad ones: a refused line costs
            // only itself, and the parse as a whole still succeeds.
            ASSERT_TRUE(parseManifest(
                manifestBody(
                    {{"site", test::kExampleSite}, pluginLine("plugin", "VsTw", "1.0.0"), line, expansion, hubLine}),
                manifest));
            ASSERT_EQ(manifest.entries.size(), 1u) << "'" << text << "' in field " << field;
            EXPECT_EQ(manifest.entries[0].id, "VsTw");
            EXPECT_FALSE(manifest.hasHub) << "'" << text << "' in field " << field;
        }
    }
    // A refused hub line leaves the one before it standing.
    std::vector<std::string> badHub = hub;
    // The new id tells the two hub lines apart. If the bad line had been taken even in part, the
    // id read below would be VsH2.
    badHub[1] = "VsH2";
    badHub[5] = "-1";
    Manifest manifest;
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite}, hub, badHub}), manifest));
    ASSERT_TRUE(manifest.hasHub);
    EXPECT_EQ(manifest.hubRelease.id, "VsHb");
}

TEST(ParseManifest, UnknownLinesAndOtherCasesAreIgnored) {
    Manifest manifest;
    // The second line is empty, and the kinds with capitals do not count as plug-ins. The sig line
    // matters because a signed part can contain an earlier signature, as it does when several keys
    // sign one after another, and the parser has to pass over it.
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
    // Raw text, since the line ends are the point here. Splitting at the newline leaves the
    // carriage return attached to the last field, so a site read this way no longer equals the
    // plain one. The first line ends in a carriage return too and does not stop the parse;
    // verifyManifest is the one that refuses such a text.
    ASSERT_TRUE(parseManifest("VESKHUB1\r\nsite\t" + test::kExampleSite + "\r\ndate\t2026\r\n", manifest));
    EXPECT_EQ(manifest.site, test::kExampleSite + "\r");
    EXPECT_EQ(manifest.date, "2026\r");
}

TEST(FindManifestEntry, FirstPluginEntryWithTheIdAndNeverAnExpansion) {
    Manifest manifest;
    // The expansion with the wanted id comes first, so a lookup that compared ids alone would
    // return version 9.0.0.
    ASSERT_TRUE(parseManifest(manifestBody({{"site", test::kExampleSite},
                                            pluginLine("expansion", "VsGf", "9.0.0"),
                                            pluginLine("plugin", "VsGf", "1.0.0"),
                                            pluginLine("plugin", "VsGf", "2.0.0"),
                                            pluginLine("expansion", "VsTw", "1.0.0")}),
                              manifest));
    ASSERT_EQ(manifest.entries.size(), 4u);  // duplicates are kept

    const ManifestEntry* found = findManifestEntry(manifest, "VsGf");
    ASSERT_NE(found, nullptr);
    // Comparing addresses shows that the result points into the manifest's own list and is no
    // copy. It is therefore valid only while that list lives and is not changed.
    EXPECT_EQ(found, &manifest.entries[1]);
    EXPECT_EQ(found->version, "1.0.0");

    // This id exists, but only on an expansion, which counts as not found. The next two lookups
    // show that letter case and a trailing blank matter as well.
    EXPECT_EQ(findManifestEntry(manifest, "VsTw"), nullptr);
    EXPECT_EQ(findManifestEntry(manifest, "vsgf"), nullptr);
    EXPECT_EQ(findManifestEntry(manifest, "VsGf "), nullptr);
    EXPECT_EQ(findManifestEntry(Manifest{}, "VsGf"), nullptr);
}

TEST(PackageForThisBuild, ThirtyTwoBitBuildsTakeTheArm32PackageAndAllOthersTheArm64One) {
    ManifestEntry entry;
    entry.packageArm64.url = "/a64";
    entry.packageArm32.url = "/a32";
    // The pointer size of the build running the test decides which package is expected, so the
    // same test holds on both kinds of build.
    const bool thirtyTwoBit = sizeof(void*) == 4;
    EXPECT_EQ(packageForThisBuild(entry).url, thirtyTwoBit ? "/a32" : "/a64");
    const ManifestEntry& constEntry = entry;
    // Addresses again: the call has to return the entry's own member. A copy would have the same
    // URL and pass the check above.
    EXPECT_EQ(&packageForThisBuild(constEntry), thirtyTwoBit ? &entry.packageArm32 : &entry.packageArm64);
    // On an entry that is not const, the result can be written through, and the size must land in
    // the entry itself.
    packageForThisBuild(entry).size = 5;
    EXPECT_EQ((thirtyTwoBit ? entry.packageArm32 : entry.packageArm64).size, 5u);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// 128 lower-case hex digits, the only form of fingerprint that the index tests below accept.
const std::string kIndexFingerprint(128, 'c');

// The first URL names the package and is the key that ties the line to it; the second says where
// the index lies. The default fingerprint is valid, so a test spells one out only when it matters.
std::vector<std::string> indexLine(const std::string& packageUrl, const std::string& url, const std::string& size,
                                   const std::string& fingerprint = kIndexFingerprint) {
    return {"index", packageUrl, url, size, fingerprint};
}

// One package URL is a plain file and the other ends in a slash, so index lines get matched
// against both forms.
std::vector<std::string> hubLine() {
    return {"hub",
            "VsHb",
            "2.0.0",
            "-",
            "/hub/a64.vpk",
            "640",
            std::string(128, 'a'),
            "/hub/a32/",
            "320",
            std::string(128, 'b')};
}

// Every field a hub without indexes reads, so two manifests it cannot tell apart compare equal.
void expectSameWithoutIndexes(const Manifest& a, const Manifest& b) {
    // Leaves out the package's index on purpose: it is the one thing that may differ between the
    // two manifests compared.
    const auto samePackage = [](const PackageInfo& x, const PackageInfo& y) {
        EXPECT_EQ(x.url, y.url);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.fingerprint, y.fingerprint);
    };
    const auto sameEntry = [&](const ManifestEntry& x, const ManifestEntry& y) {
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.pluginKind, y.pluginKind);
        EXPECT_EQ(x.version, y.version);
        EXPECT_EQ(x.folder, y.folder);
        EXPECT_EQ(x.column5, y.column5);
        samePackage(x.packageArm64, y.packageArm64);
        samePackage(x.packageArm32, y.packageArm32);
    };
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.site, b.site);
    EXPECT_EQ(a.hasHub, b.hasHub);
    sameEntry(a.hubRelease, b.hubRelease);
    // Ends this helper when the lists differ in length, since the loop would otherwise index past
    // the shorter one.
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) sameEntry(a.entries[i], b.entries[i]);
    EXPECT_EQ(a.hasSerial, b.hasSerial);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.retiredKeys, b.retiredKeys);
}

TEST(ParseManifestIndex, IndexLinesLeaveEverythingElseAsAHubWithoutIndexesReadsIt) {
    const Lines plain = {{"site", test::kExampleSite},
                         {"date", "2026-05-01"},
                         {"serial", "7"},
                         pluginLine("plugin", "VsGf", "1.2.0"),
                         pluginLine("expansion", "VsTw", "1.0.0"),
                         hubLine()};
    // This index line stands before the site and before the plug-in line it refers to.
    Lines indexed = {indexLine("/a64/VsGf", "/a64/VsGf.vpi", "900")};
    indexed.insert(indexed.end(), plain.begin(), plain.end());
    // Every shape of the line: short, long, malformed, and between the others.
    indexed.insert(indexed.begin() + 3, indexLine("/a32/VsGf", "/a32/VsGf.vpi", "12x"));
    // Two fields, then six, then five of which two are empty. All three name the hub's packages,
    // so a mistake in handling them would show in the hub's fields.
    indexed.push_back({"index", "/hub/a64.vpk"});
    indexed.push_back({"index", "/hub/a64.vpk", "/hub/a64.vpk.vpi", "77", kIndexFingerprint, "later"});
    indexed.push_back(indexLine("/hub/a32/", "/hub/a32.vpi", "", ""));
    Manifest withIndexes, without;
    ASSERT_TRUE(parseManifest(manifestBody(indexed), withIndexes));
    ASSERT_TRUE(parseManifest(manifestBody(plain), without));
    expectSameWithoutIndexes(withIndexes, without);
}

TEST(ParseManifestIndex, AnIndexLineGivesEveryPackageWithItsUrlAnIndexTheLastOneWinning) {
    Manifest manifest;
    // The package /a64/VsGf gets two index lines, one ahead of its plug-in line and one after it.
    // The later one wins whole: size 900 replaces 5, along with the URL.
    ASSERT_TRUE(parseManifest(manifestBody({indexLine("/a64/VsGf", "/old.vpi", "5"),
                                            {"site", test::kExampleSite},
                                            pluginLine("plugin", "VsGf", "1.2.0"),
                                            pluginLine("plugin", "VsTw", "1.0.0"),
                                            hubLine(),
                                            indexLine("/a64/VsGf", "/a64/VsGf.vpi", "900"),
                                            indexLine("/hub/a32/", "/hub/a32.vpi", "4096", std::string(128, 'd')),
                                            {"index", "/a64/VsTw", "/a64/VsTw.vpi", "33", kIndexFingerprint, "x"}}),
                              manifest));
    ASSERT_EQ(manifest.entries.size(), 2u);
    const IndexInfo& gf = manifest.entries[0].packageArm64.index;
    EXPECT_EQ(gf.url, "/a64/VsGf.vpi");
    EXPECT_EQ(gf.size, 900u);
    EXPECT_EQ(gf.fingerprint, kIndexFingerprint);
    // No index line names /a32/VsGf. An empty URL is how a package without an index is told.
    EXPECT_EQ(manifest.entries[0].packageArm32.index.url, "");
    EXPECT_EQ(manifest.entries[1].packageArm64.index.url, "/a64/VsTw.vpi");  // fields after the fifth are ignored
    EXPECT_EQ(manifest.entries[1].packageArm64.index.size, 33u);
    EXPECT_EQ(manifest.hubRelease.packageArm32.index.url, "/hub/a32.vpi");
    EXPECT_EQ(manifest.hubRelease.packageArm32.index.fingerprint, std::string(128, 'd'));
    EXPECT_EQ(manifest.hubRelease.packageArm64.index.url, "");
}

TEST(ParseManifestIndex, AnIndexWithoutASizeAndFingerprintTheHubCanCheckIsNone) {
    // Each row spoils one thing in an otherwise valid line for /a64/VsGf. The row for another
    // package differs from it only by a trailing slash, which shows that package URLs are matched
    // exactly.
    const struct {
        const char* what;
        std::vector<std::string> line;
    } cases[] = {
        {"size 0", indexLine("/a64/VsGf", "/i.vpi", "0")},
        {"size with a sign", indexLine("/a64/VsGf", "/i.vpi", "+9")},
        {"size too large for 64 bits", indexLine("/a64/VsGf", "/i.vpi", "18446744073709551616")},
        {"fingerprint too short", indexLine("/a64/VsGf", "/i.vpi", "9", std::string(127, 'c'))},
        {"fingerprint in upper case", indexLine("/a64/VsGf", "/i.vpi", "9", std::string(128, 'C'))},
        {"fingerprint not hex", indexLine("/a64/VsGf", "/i.vpi", "9", std::string(127, 'c') + "g")},
        {"no index url", indexLine("/a64/VsGf", "", "9")},
        {"index url -", indexLine("/a64/VsGf", "-", "9")},
        {"four fields", {"index", "/a64/VsGf", "/i.vpi", "9"}},
        {"another package", indexLine("/a64/VsGf/", "/i.vpi", "9")},
        {"Index", {"Index", "/a64/VsGf", "/i.vpi", "9", kIndexFingerprint}},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        ASSERT_TRUE(parseManifest(
            manifestBody({{"site", test::kExampleSite}, pluginLine("plugin", "VsGf", "1.2.0"), c.line}), manifest));
        ASSERT_EQ(manifest.entries.size(), 1u) << c.what;
        // The bad line is dropped without failing the parse, and the package keeps its own size,
        // the 64 that pluginLine gave it.
        EXPECT_EQ(manifest.entries[0].packageArm64.index.url, "") << c.what;
        EXPECT_EQ(manifest.entries[0].packageArm64.size, 64u) << c.what;
    }
}

}  // namespace
}  // namespace vesk
