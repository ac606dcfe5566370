// Folder names, entry paths and the package format, run through both install
// operations: a package in memory and the same package in a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "installer/InstallPackage.h"
#include "installer/PackageFormat.h"
#include "installer/PackageWriter.h"
#include "tests/installer/InstallerTestSupport.h"

namespace vesk {
namespace {

using namespace vesk::test;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, std::string>;

// The prefix is 20 bytes long, and the length cases below count on it: 20 + 99 = 119 bytes is the
// longest name accepted and 20 + 100 = 120 the first refused. A change of prefix moves both cases.
const std::string kPrefix = "Studio Vesk - VST - ";

// The prefix alone passes, so nothing has to follow it, but its case and its closing blank both
// count. Two dots in a row are refused anywhere in the name, while the single dot of "v1.2"
// passes. Bytes from 0x80 up, such as those of an accented letter, are accepted; 0x7f is not.
TEST(FolderNameTest, FollowsThePrefixLengthAndCharacterRules) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {kPrefix, true},
        {kPrefix + std::string(99, 'a'), true},    // 119 bytes
        {kPrefix + std::string(100, 'a'), false},  // 120 bytes
        {kPrefix + "Tidewater Keys", true},
        {kPrefix + "a..b", false},
        {kPrefix + "..", false},
        {kPrefix + "v1.2", true},
        {kPrefix + "a/b", false},
        {kPrefix + "a\\b", false},
        // Control bytes: a NUL would cut the name the C library sees.
        {kPrefix + std::string("X\0y", 3), false},
        {kPrefix + std::string(1, '\0'), false},
        {kPrefix + "a\x01", false},
        {kPrefix + "tab\tname", false},
        {kPrefix + "line\n", false},
        {kPrefix + "a\x1f", false},
        {kPrefix + "a\x7f", false},
        {kPrefix + "caf\xc3\xa9 \x80 ~", true},
        {"Studio Vesk - VST -", false},
        {"studio vesk - VST - Fernwell", false},
        {"Fernwell", false},
        {"", false},
        {"-", false},
    };
    for (const auto& c : cases) {
        // The name is printed up to its first NUL; without one, find gives npos and substr keeps
        // the whole name. The size still counts what was cut: the prefix with "X\0y" prints 21
        // characters but reports 23 bytes.
        SCOPED_TRACE("name '" + c.name.substr(0, c.name.find('\0')) + "' (" + std::to_string(c.name.size()) +
                     " bytes)");
        EXPECT_EQ(isValidFolderName(c.name), c.valid);
    }
}

// A path of exactly length bytes made of plain segments of at most 100 bytes.
std::string plainPath(std::size_t length) {
    std::string path;
    while (path.size() < length) {
        // Index 100 of every 101 bytes is a slash. A length of 400 puts slashes at 100, 201 and
        // 302 and so gives segments of 100, 100, 100 and 97 bytes. A length that is a multiple of
        // 101 would end in a slash, which is not a valid path, so don't ask for one where a valid
        // path is needed.
        if (!path.empty() && path.size() % 101 == 100)
            path += '/';
        else
            path += 'p';
    }
    return path;
}

// Unlike a folder name, a path may hold two dots inside a segment: "a..b/..." passes, and only a
// segment that is exactly "." or ".." is refused. Empty segments are refused too, whether from a
// leading, doubled or trailing slash.
TEST(EntryPathTest, AcceptsRelativePlainSegmentsOnly) {
    // The 400 and 401 cases mark the limit only if the helper gives exactly the length asked for,
    // so that is checked first.
    ASSERT_EQ(plainPath(400).size(), 400u);
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        {"a", true},
        {"Presets/Bank A/Glass Pad.fxp", true},
        {"caf\xc3\xa9 ~ \x80 notes.txt", true},
        {"caf\xc3\xa9 \x01 notes.txt", false},
        {std::string("a\0b", 3), false},
        {std::string("Presets/\0", 9), false},
        {"a\tb", false},
        {"a\r", false},
        {"a/b\x1f", false},
        {"a\x7f/b", false},
        {".hidden", true},
        {"a..b/...", true},
        {plainPath(400), true},
        {plainPath(401), false},
        {"", false},
        {"/a", false},
        {"a/../b", false},
        {"./a", false},
        {"a/.", false},
        {"..", false},
        {"a//b", false},
        {"a/", false},
        {"a\\b", false},
    };
    for (const auto& c : cases) {
        // At most 40 bytes of a path are shown, fewer if a NUL comes sooner. The two long paths
        // therefore print alike, and only the size tells them apart.
        SCOPED_TRACE("path '" + c.path.substr(0, std::min<std::size_t>(40, c.path.find('\0'))) + "' (" +
                     std::to_string(c.path.size()) + " bytes)");
        EXPECT_EQ(isSafeEntryPath(c.path), c.safe);
    }
}

TEST(ParsePackageTest, ReportsWhereEachEntrysDataLies) {
    Bytes package = buildPackage({{"lib.so", "abc"}, {"Presets/x.fxp", ""}, {"z", "0123456789"}});
    // Bytes after the last counted entry must neither fail the parse nor show up as a fourth
    // entry.
    appendBytes(package, "trailing");
    std::vector<PackageEntry> entries;
    InstallFailure failure;
    ASSERT_TRUE(parsePackage(package.data(), package.size(), entries, failure)) << failure;
    // This has to stop the test, since the lines below index three entries.
    ASSERT_EQ(entries.size(), 3u);
    // The package header takes 8 bytes; each entry then has a 2-byte path length, the path, an
    // 8-byte data length and the data. The first data therefore starts at 8 + 2 + 6 + 8 = 24, the
    // second at 24 + 3 + 2 + 13 + 8 = 50 and the third at 50 + 0 + 2 + 1 + 8 = 61.
    const std::uint64_t first = 8 + 2 + 6 + 8;
    const std::uint64_t second = first + 3 + 2 + 13 + 8;
    const std::uint64_t third = second + 0 + 2 + 1 + 8;
    EXPECT_EQ(entries[0].path, "lib.so");
    EXPECT_EQ(entries[0].dataOffset, first);
    EXPECT_EQ(entries[0].dataLength, 3u);
    EXPECT_EQ(entries[1].path, "Presets/x.fxp");
    EXPECT_EQ(entries[1].dataOffset, second);
    EXPECT_EQ(entries[1].dataLength, 0u);
    EXPECT_EQ(entries[2].dataOffset, third);
    EXPECT_EQ(entries[2].dataLength, 10u);

    // A failure leaves no entries behind.
    Bytes bad = buildPackage({{"ok", "1"}, {"../escape", "2"}});
    // The vector still holds the three entries of the parse above, and "ok" is a good entry ahead
    // of the bad one. Finding it empty shows that neither the old entries nor the good one
    // survive.
    EXPECT_FALSE(parsePackage(bad.data(), bad.size(), entries, failure));
    EXPECT_EQ(failure.kind, InstallFault::unsafePath);
    EXPECT_TRUE(entries.empty());
}

Bytes headerOnly(std::uint32_t count) {
    Bytes out;
    appendPackageHeader(out, count);
    return out;
}

// One row of the table, run once from memory and once from a file. Each way has its own expected
// fault, so both must be filled in even where they agree.
struct UnpackCase {
    std::string name;
    Bytes package;
    InstallFault dataFault;  // none: the install succeeds
    InstallFault fileFault;
    std::string about;  // when not empty: the entry the failure names
    // Paths are relative to the plug-in folder, and folders need entries of their own. It is
    // compared only when the install succeeds, so failing rows leave it empty.
    Tree installed;     // the plug-in folder after a successful install
};

std::vector<UnpackCase> unpackCases() {
    std::vector<UnpackCase> cases;
    const InstallFault none = InstallFault::none;
    const InstallFault unsafe = InstallFault::unsafePath;
    const InstallFault truncated = InstallFault::truncated;
    const InstallFault notPackage = InstallFault::notPackage;
    const InstallFault badCount = InstallFault::badEntryCount;

    // One byte short of the 8-byte package header, though the magic itself is whole.
    cases.push_back({"7 bytes", Bytes{'V', 'P', 'K', '1', 1, 0, 0}, notPackage, notPackage, "", {}});
    cases.push_back({"empty", Bytes{}, notPackage, notPackage, "", {}});
    Bytes wrongMagic = buildPackage({{"a", "x"}});
    wrongMagic[3] = '2';
    cases.push_back({"wrong magic", wrongMagic, notPackage, notPackage, "", {}});
    cases.push_back({"count 0", headerOnly(0), badCount, badCount, "", {}});
    // One entry follows, far fewer than 5001. The fault must still be the count and not
    // truncation, so the count has to be judged before the entries run out.
    Bytes count5001 = headerOnly(5001);
    appendEntryHeader(count5001, "a", 0);
    cases.push_back({"count 5001", count5001, badCount, badCount, "", {}});
    // 5000 is an allowed count, so this gets past that check and fails on the first missing entry
    // instead.
    cases.push_back({"count 5000, no entries", headerOnly(5000), truncated, truncated, "", {}});

    std::vector<PackageFile> many;
    Tree manyTree;
    for (int i = 0; i < 5000; ++i) {
        char name[16];
        // Four digits give 5000 different names, f0000 to f4999, so no entry overwrites another.
        std::snprintf(name, sizeof name, "f%04d", i);
        many.push_back({name, ""});
        manyTree[name] = "";
    }
    cases.push_back({"count 5000", buildPackage(many), none, none, "", manyTree});

    // A good entry comes before each bad path, so the run also shows that nothing of "ok" is left
    // behind when a later entry is refused.
    for (const std::string& path :
         std::vector<std::string>{"a/../b", "./a", "a//b", "a/", "/a", "a\\b", "..", plainPath(401)})
        cases.push_back(
            {"path " + path.substr(0, 12), buildPackage({{"ok", "1"}, {path, "2"}}), unsafe, unsafe, "", {}});
    const std::string longPath = plainPath(400);
    Tree longTree;
    // Each slash ends the name of one folder the install must create: three for this path, at 100,
    // 201 and 302 bytes.
    for (std::size_t slash = longPath.find('/'); slash != std::string::npos; slash = longPath.find('/', slash + 1))
        longTree[longPath.substr(0, slash)] = "<folder>";
    longTree[longPath] = "deep";
    cases.push_back({"400-byte path", buildPackage({{longPath, "deep"}}), none, none, "", longTree});
    // An empty path is an unsafe one, however the package is read.
    cases.push_back({"empty path", buildPackage({{"ok", "1"}, {"", "2"}}), unsafe, unsafe, "", {}});

    cases.push_back({"data one byte too long", oneEntry("a", 4, "abc"), truncated, truncated, "", {}});
    Bytes shortPath = headerOnly(1);
    // The two length bytes are little-endian: they declare a 10-byte path, and only 3 bytes
    // follow.
    appendBytes(shortPath, std::string("\x0a\x00", 2) + "abc");
    cases.push_back({"path runs past the end", shortPath, truncated, truncated, "", {}});
    Bytes shortLength = headerOnly(1);
    // The path is whole, but only 7 of the 8 bytes of the data length are there.
    appendBytes(shortLength, std::string("\x01\x00", 2) + "a" + std::string(7, '\0'));
    cases.push_back({"data length runs past the end", shortLength, truncated, truncated, "", {}});
    // Only the low 32 bits of this length would fit the data that is there.
    cases.push_back(
        {"data length 2^32 + 1", oneEntry("a", (std::uint64_t{1} << 32) + 1, "x"), truncated, truncated, "", {}});

    Bytes trailing = buildPackage({{"a", "x"}});
    appendBytes(trailing, "not an entry at all");
    cases.push_back({"trailing bytes", trailing, none, none, "", {{"a", "x"}}});
    cases.push_back({"file then folder of the same name",
                     buildPackage({{"x", "1"}, {"x/y", "2"}}),
                     InstallFault::cannotCreateFolder,
                     InstallFault::cannotCreateFolder,
                     "",
                     {}});
    // By the time the file "x" is written, the first entry has already made a folder of that name,
    // so the fault is in writing the entry, and it must name it.
    cases.push_back({"folder then file of the same name",
                     buildPackage({{"x/y", "1"}, {"x", "2"}}),
                     InstallFault::cannotWriteEntry,
                     InstallFault::cannotWriteEntry,
                     "x",
                     {}});
    // The later entry wins. Its data is shorter than the first's, so writing over the file without
    // cutting it would show as "2ndst".
    cases.push_back({"same path twice", buildPackage({{"a", "first"}, {"a", "2nd"}}), none, none, "", {{"a", "2nd"}}});
    // The library's bytes hold a NUL, so their length of 6 is given outright. The empty file must
    // still be created, and both folder levels appear in the expected tree.
    cases.push_back({"nested folders, empty file, blanks",
                     buildPackage({{"Fernwell.so", std::string("\x7f"
                                                               "ELF\0\1",
                                                               6)},
                                   {"Presets/Bank A/Glass Pad.fxp", "pad"},
                                   {"Presets/Bank A/empty", ""}}),
                     none,
                     none,
                     "",
                     {{"Fernwell.so", std::string("\x7f"
                                                  "ELF\0\1",
                                                  6)},
                      {"Presets", "<folder>"},
                      {"Presets/Bank A", "<folder>"},
                      {"Presets/Bank A/Glass Pad.fxp", "pad"},
                      {"Presets/Bank A/empty", ""}}});
    return cases;
}

// Both ways get sound surroundings, a matching fingerprint or the file's exact size, so a fault
// can only come from the package's own contents.
bool install(Variant variant, const Bytes& package, const std::string& pluginsFolder, const TempDir& scratch,
             InstallFailure& failure) {
    if (variant == Variant::Data)
        return installPackageData(package.data(), package.size(), packageFingerprint(package), pluginsFolder, kFolder,
                                  failure);
    const std::string packagePath = scratch / "package.dl";
    if (!writeFile(packagePath, package)) {
        // With a false result and the kind none, this matches neither a row that should succeed
        // nor one that should fail, so a broken test setup can't pass as an expected refusal.
        failure = InstallFailure{InstallFault::none, packagePath, "test could not write the package"};
        return false;
    }
    return installPackageFile(packagePath, package.size(), pluginsFolder, kFolder, failure);
}

TEST(UnpackTableTest, BothVariantsCheckEveryEntryAndWriteAllOrNothing) {
    for (const UnpackCase& c : unpackCases()) {
        for (Variant variant : {Variant::Data, Variant::File}) {
            const bool fromFile = variant == Variant::File;
            SCOPED_TRACE(c.name + (fromFile ? " (from a file)" : " (from memory)"));
            // Each run gets a fresh folder, so nothing left by one case or variant can be found by
            // the next.
            TempDir scratch;
            const std::string plugins = scratch / "plugins";
            ASSERT_TRUE(makeFolders(plugins));
            InstallFailure failure;
            const bool installed = install(variant, c.package, plugins, scratch, failure);
            const InstallFault expected = fromFile ? c.fileFault : c.dataFault;
            std::vector<std::string> left;
            (void)listFolder(plugins, left);
            if (expected == InstallFault::none) {
                ASSERT_TRUE(installed) << failure;
                // The plug-in folder must be the only name there: anything the install used on the
                // way and left beside it fails this.
                EXPECT_EQ(left, std::vector<std::string>{kFolder});
                EXPECT_EQ(readTree(plugins + "/" + kFolder), c.installed);
            } else {
                EXPECT_FALSE(installed);
                EXPECT_EQ(failure.kind, expected);
                if (!c.about.empty()) {
                    EXPECT_EQ(failure.about, c.about);
                }
                // The message is evaluated only when the check fails, so front() is never called
                // on an empty list.
                EXPECT_TRUE(left.empty()) << "left on the drive: " << left.front();
            }
            if (fromFile) {
                EXPECT_TRUE(exists(scratch / "package.dl"));  // the download is the caller's to delete
            }
        }
    }
}

TEST(UnpackTableTest, BadFolderNameTouchesNothing) {
    TempDir scratch;
    const Bytes package = buildPackage({{"a", "x"}});
    ASSERT_TRUE(writeFile(scratch / "package.dl", package));
    for (const std::string& folder : std::vector<std::string>{"Fernwell", kPrefix + "a..b", kPrefix + "../x", "-"}) {
        SCOPED_TRACE(folder);
        InstallFailure failure;
        EXPECT_FALSE(installPackageData(package.data(), package.size(), packageFingerprint(package), scratch.path(),
                                        folder, failure));
        EXPECT_EQ(failure.kind, InstallFault::badFolderName);
        // Cleared so that the second check can't pass on the fault the first install left.
        failure = InstallFailure();
        EXPECT_FALSE(installPackageFile(scratch / "package.dl", package.size(), scratch.path(), folder, failure));
        EXPECT_EQ(failure.kind, InstallFault::badFolderName);
        // The package file sits in the plug-ins folder itself here, so one entry means nothing was
        // added to it.
        EXPECT_EQ(readTree(scratch.path()).size(), 1u);
    }
}

TEST(FingerprintTest, OnlyTheExactLowerCaseDigestMatches) {
    const Bytes package = buildPackage({{"lib.so", "binary"}});
    const std::string right = packageFingerprint(package);
    // Stops the test on a digest of another length, since index 127 is written below.
    ASSERT_EQ(right.size(), 128u);
    std::string upper = right;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    // A digest of digits alone would be unchanged in upper case, and that case would then be a
    // correct match.
    ASSERT_NE(upper, right) << "the digest should hold letters";
    std::string flipped = right;
    // Only the last character differs, and it always does: '0' becomes '1' and anything else
    // becomes '0'. A comparison that stopped early would miss it.
    flipped[127] = flipped[127] == '0' ? '1' : '0';

    for (const std::string& expected : {upper, right.substr(0, 127), right + "0", flipped, std::string()}) {
        SCOPED_TRACE(expected);
        TempDir scratch;
        InstallFailure failure;
        EXPECT_FALSE(installPackageData(package.data(), package.size(), expected, scratch.path(), kFolder, failure));
        EXPECT_EQ(failure.kind, InstallFault::fingerprintMismatch);
        EXPECT_TRUE(readTree(scratch.path()).empty());
    }
    TempDir scratch;
    InstallFailure failure;
    // The same package goes in with the right digest, so the refusals above were due to the digest
    // alone.
    EXPECT_TRUE(installPackageData(package.data(), package.size(), right, scratch.path(), kFolder, failure)) << failure;
    EXPECT_EQ(readFile(scratch / (kFolder + "/lib.so")), "binary");
}

}  // namespace
}  // namespace vesk
