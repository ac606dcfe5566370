// The hub's build note as the hub (checking its successor) and vesk-publish
// (before it publishes a hub) both read it: from the libraries this build
// makes, from any note text, and from ELF files that lack or damage it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/HubBuildNote.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

// Sixty-four lower-case hex digits, the same shape the first test demands of a real key. The
// parser itself takes shorter values too: the cases below expect "key=k" to be kept as "k".
const std::string kNoteKey(64, 'a');

// What hub/BuildNote.cpp writes into each library reads back complete, with
// the variant each library is built as.
TEST(HubBuildNoteTest, TheHubLibrariesOfThisBuildCarryACompleteNote) {
    struct Case {
        const char* path;
        const char* variant;
    };
    // Both libraries must be built before this test runs, since they are read from disk at these
    // paths. The variant is what tells the two notes apart.
    const Case cases[] = {{VESK_HUB_LIBRARY, "release"}, {VESK_HUB_TESTING_LIBRARY, "testing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string bytes = test::readFile(c.path);
        ASSERT_FALSE(bytes.empty());
        HubBuildNote note;
        std::string error;
        // Stops here on any other result, because the checks below only mean something for a note
        // that was read whole.
        ASSERT_EQ(readHubBuildNote(bytes.data(), bytes.size(), note, error), BuildNoteRead::complete) << error;
        EXPECT_EQ(note.variant, c.variant);
        EXPECT_EQ(note.origin.rfind("https://", 0), 0u) << note.origin;
        // Without this, a note with no keys would pass, as the loop below would have nothing to
        // check.
        ASSERT_FALSE(note.keys.empty());
        for (const std::string& key : note.keys) {
            EXPECT_EQ(key.size(), 64u) << key;
            EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        }
        // An empty version also gives npos here, so the next line has to rule it out separately.
        EXPECT_EQ(note.version.find_first_not_of("0123456789."), std::string::npos) << note.version;
        EXPECT_FALSE(note.version.empty());
    }
}

TEST(HubBuildNoteTest, EachLineByItsNameAndCompleteOnlyWithAllFour) {
    struct Case {
        const char* what;
        std::string text;
        bool complete;
        // What the fields must hold after parsing, also where the text is incomplete: a missing
        // line empties its own field and leaves the others as read.
        HubBuildNote note;
    };
    const std::string key2(64, 'b');
    // A line is split at its first "=", so "version=1=2" gives "1=2", while "version" alone has no
    // value and is passed over. A second origin replaces the first, but a second key is appended,
    // which keeps the keys in the order of the text. An empty value counts as missing.
    const std::vector<Case> cases = {
        {"as a hub writes it",
         test::hubNoteText("https://a.invalid", kNoteKey, "1.3.0"),
         true,
         {"https://a.invalid", {kNoteKey}, "1.3.0", "release"}},
        {"two keys, oldest first",
         "origin=https://a.invalid\nkey=" + kNoteKey + "\nkey=" + key2 + "\nversion=2\nvariant=testing\n",
         true,
         {"https://a.invalid", {kNoteKey, key2}, "2", "testing"}},
        {"no last newline, other lines passed over",
         "# built\norigin=https://a.invalid\nsize=7\nkey=" + kNoteKey + "\nversion\nversion=1=2\nvariant=release",
         true,
         {"https://a.invalid", {kNoteKey}, "1=2", "release"}},
        {"a name given twice: the last counts",
         "origin=https://old.invalid\norigin=https://a.invalid\nkey=" + kNoteKey + "\nversion=1\nvariant=release\n",
         true,
         {"https://a.invalid", {kNoteKey}, "1", "release"}},
        {"no key",
         "origin=https://a.invalid\nversion=1\nvariant=release\n",
         false,
         {"https://a.invalid", {}, "1", "release"}},
        {"no origin", "key=" + kNoteKey + "\nversion=1\nvariant=release\n", false, {"", {kNoteKey}, "1", "release"}},
        {"an empty version", "origin=o\nkey=k\nversion=\nvariant=release\n", false, {"o", {"k"}, "", "release"}},
        {"no variant", "origin=o\nkey=k\nversion=1\n", false, {"o", {"k"}, "1", ""}},
        {"names in another case", "Origin=o\nKEY=k\nversion=1\nvariant=release\n", false, {"", {}, "1", "release"}},
        {"nothing", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every field starts out filled, so a value left over from an earlier read would show: a
        // parser that only appended keys would return "from before" ahead of the real one.
        HubBuildNote note{"left", {"from before"}, "over", "here"};
        EXPECT_EQ(parseHubBuildNote(c.text, note), c.complete);
        EXPECT_EQ(note.origin, c.note.origin);
        EXPECT_EQ(note.keys, c.note.keys);
        EXPECT_EQ(note.version, c.note.version);
        EXPECT_EQ(note.variant, c.note.variant);
    }
}

TEST(HubBuildNoteTest, AnElfFileWithoutTheNoteOrWithADamagedOneSaysWhich) {
    const std::string complete =
        test::elfFile(test::ElfMachine::Arm64, test::hubNoteText("https://a.invalid", kNoteKey, "1.3.0"));
    const std::string noNote = test::elfFile(test::ElfMachine::Arm32HardFloat);
    const std::string incomplete = test::elfFile(test::ElfMachine::Arm64, "origin=https://a.invalid\nversion=1\n");
    struct Case {
        const char* what;
        std::string bytes;
        BuildNoteRead read;
        std::string origin;
    };
    // The cut keeps 40 bytes, less than the 64 of a 64-bit ELF header. The plain text is 82 bytes
    // long, so it is turned down for its content and not for its length.
    const Case cases[] = {
        {"a hub library", complete, BuildNoteRead::complete, "https://a.invalid"},
        {"another library", noNote, BuildNoteRead::absent, ""},
        {"a note without a key", incomplete, BuildNoteRead::incomplete, "https://a.invalid"},
        {"cut inside its header", complete.substr(0, 40), BuildNoteRead::unreadable, ""},
        {"not ELF", "just some bytes that are no library at all, long enough for a header of sixty-four",
         BuildNoteRead::unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HubBuildNote note{"left", {"from before"}, "over", "here"};
        std::string error;
        EXPECT_EQ(readHubBuildNote(c.bytes.data(), c.bytes.size(), note, error), c.read);
        // An error text is set for an unreadable file and for no other result: an absent or
        // incomplete note is an answer, not a read error.
        EXPECT_EQ(error.empty(), c.read != BuildNoteRead::unreadable) << error;
        // The incomplete note still yields its origin, while the absent and unreadable ones must
        // clear the "left" put in above.
        EXPECT_EQ(note.origin, c.origin);
    }
}

}  // namespace
}  // namespace vesk
