#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "hub/HubFolder.h"
#include "tests/support/EndsWithin.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

class HubFolderTest : public ::testing::Test {
protected:
    // With an empty root, a relative "Hub" would become "/Hub" at the top of the file system. A
    // fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    void makeFolder(const std::string& relative) { ASSERT_TRUE(test::makeFolders(root + "/" + relative)); }
    void touch(const std::string& relative) { ASSERT_TRUE(test::writeFile(root + "/" + relative, "")); }
    test::TempDir scratch{"vesk-hubfolder"};
    // Must stay declared after scratch, whose path initialises it.
    std::string root = scratch.path();
};

TEST_F(HubFolderTest, EnvironmentValueIsNormalised) {
    EXPECT_EQ(findHubFolderFrom("/media/disk/Plugins/Hub/", ""), "/media/disk/Plugins/Hub");
    EXPECT_EQ(parentFolder("/media/disk/Plugins/Hub"), "/media/disk/Plugins");
    EXPECT_EQ(findHubFolderFrom("\\media\\disk\\Hub", ""), "/media/disk/Hub");
    EXPECT_EQ(findHubFolderFrom("/", ""), "/");
    EXPECT_EQ(parentFolder("/"), "/");
    EXPECT_EQ(findHubFolderFrom("///", ""), "/");
    // An empty value is ignored: the library's place decides.
    makeFolder("Lib");
    EXPECT_EQ(findHubFolderFrom("", root + "/Lib/hub.so"), root + "/Lib");
}

TEST_F(HubFolderTest, FolderHelpers) {
    EXPECT_EQ(parentFolder("/a"), "/");
    EXPECT_EQ(parentFolder("a"), "");
    EXPECT_EQ(parentFolder("a/b"), "a");
    EXPECT_EQ(lastComponent("/x/y"), "y");
    EXPECT_EQ(lastComponent("y"), "y");
}

TEST_F(HubFolderTest, ClimbsToTheNearestPluginJson) {
    makeFolder("Hub/bin");
    touch("Hub/plugin.json");
    EXPECT_EQ(findHubFolderFrom(nullptr, root + "/Hub/bin/hub.so"), root + "/Hub");

    // Four levels above the library's folder is out of reach.
    makeFolder("Far/a/b/c/d");
    touch("Far/plugin.json");
    // From d the search looks at c, b and a, finds no plugin.json and falls back to the library's
    // own folder.
    EXPECT_EQ(findHubFolderFrom(nullptr, root + "/Far/a/b/c/d/hub.so"), root + "/Far/a/b/c/d");
    // Three levels above is still found.
    EXPECT_EQ(findHubFolderFrom(nullptr, root + "/Far/a/b/c/hub.so"), root + "/Far");
}

// The hub's folder is known by a regular plugin.json: one under that name
// that is a FIFO (never waited on), a link or a folder is passed over, and
// the climb goes on to the next folder up.
TEST_F(HubFolderTest, OnlyARegularPluginJsonMarksTheFolder) {
    makeFolder("Hub/Mid/Lib");
    touch("Hub/plugin.json");
    const std::string planted = root + "/Hub/Mid/plugin.json";
    struct Case {
        const char* what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(planted.c_str(), 0644) == 0; }},
        {"a link to the hub's", [&] { return ::symlink((root + "/Hub/plugin.json").c_str(), planted.c_str()) == 0; }},
        {"a link to nothing", [&] { return ::symlink((root + "/none").c_str(), planted.c_str()) == 0; }},
        {"a folder", [&] { return test::makeFolders(planted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::removeTree(planted));
        ASSERT_TRUE(c.plant());
        std::string found;
        EXPECT_TRUE(test::endsWithin(std::chrono::seconds(10), {planted}, [&] {
            found = findHubFolderFrom(nullptr, root + "/Hub/Mid/Lib/hub.so");
        })) << "the search waited";
        EXPECT_EQ(found, root + "/Hub");
    }
    // A regular one there is the nearest.
    ASSERT_TRUE(test::removeTree(planted));
    touch("Hub/Mid/plugin.json");
    EXPECT_EQ(findHubFolderFrom(nullptr, root + "/Hub/Mid/Lib/hub.so"), root + "/Hub/Mid");
}

TEST_F(HubFolderTest, BundleAndVstFolders) {
    makeFolder("Hub.vst/Contents/MacOS");
    EXPECT_EQ(findHubFolderFrom(nullptr, root + "/Hub.vst/Contents/MacOS/hub.so"),
              root + "/Hub.vst/Contents/Resources");
    makeFolder("Box/VST");
    EXPECT_EQ(findHubFolderFrom(nullptr, root + "/Box/VST/hub.so"), root + "/Box");
    makeFolder("Box/Other");
    EXPECT_EQ(findHubFolderFrom(nullptr, root + "/Box/Other/hub.so"), root + "/Box/Other");
    EXPECT_EQ(findHubFolderFrom(nullptr, ""), "");
}

TEST_F(HubFolderTest, MapsLineGivesTheLibraryPath) {
    const std::string maps = root + "/maps";
    ASSERT_TRUE(test::writeFile(maps,
                                "00400000-00452000 r-xp 00000000 08:02 173521 /usr/bin/host\n"
                                "40001000-40002000 rw-p 00000000 00:00 0 \n"
                                "40010000-40020000 r-xp 00000000 08:02 4242 /drive/VST2 Plugins/Hub/hub.so (deleted)\n"
                                "40020000-40030000 r-xp 00000000 08:02 4243 /other.so\r\n"));
    // The blank inside the path is kept, while the " (deleted)" mark is dropped.
    EXPECT_EQ(libraryPathFromMaps(maps, 0x40010500), "/drive/VST2 Plugins/Hub/hub.so");
    // This address ends one range and begins the next: a range's end is exclusive, so the later
    // line wins. Its carriage return is dropped too.
    EXPECT_EQ(libraryPathFromMaps(maps, 0x40020000), "/other.so");
    EXPECT_EQ(libraryPathFromMaps(maps, 0x00400000), "/usr/bin/host");
    EXPECT_EQ(libraryPathFromMaps(maps, 0x10), "");
    EXPECT_EQ(libraryPathFromMaps(root + "/absent", 0x10), "");
}

TEST(OwnLibraryPath, NamesTheFileHoldingThisCode) {
    std::string path = ownLibraryPath();
    // Guards the path[0] below, which needs at least one character to look at.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
}

// A hub found in the retired folder of a cut-short update of the folder as a
// whole takes its own name back, but only when that name is free.
TEST_F(HubFolderTest, ARetiredHubFolderTakesItsNameBackWhenItIsFree) {
    const std::string hub = root + "/VST2 Plugins/Vesk Hub";
    struct Case {
        const char* what;
        bool realFolder;  // the retired name is a folder (else a file)
        bool nameTaken;   // the hub's own name exists already
        bool reclaimed;
    };
    for (const Case& c : {Case{"only the retired folder", true, false, true}, Case{"both folders", true, true, false},
                          Case{"a file under the retired name", false, false, false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::makeFolders(root + "/VST2 Plugins"));
        const bool planted = c.realFolder
                                 ? test::makeFolders(hub + ".old") && test::writeFile(hub + ".old/plugin.json", "{}")
                                 : test::writeFile(hub + ".old", "not a folder");
        ASSERT_TRUE(planted);
        ASSERT_TRUE(!c.nameTaken ||
                    (test::makeFolders(hub) && test::writeFile(hub + "/plugin.json", "{\"version\": \"2\"}")));
        EXPECT_EQ(reclaimRetiredFolder(hub + ".old"), c.reclaimed ? hub : hub + ".old");
        EXPECT_EQ(test::fileExists(hub + ".old"), !c.reclaimed);
        const std::string expectedJson = c.nameTaken ? "{\"version\": \"2\"}" : c.reclaimed ? "{}" : "";
        EXPECT_EQ(test::readFile(hub + "/plugin.json"), expectedJson);
        test::removeTree(root + "/VST2 Plugins");
    }
    // Any other folder is left as it is.
    makeFolder("Vesk Hub");
    EXPECT_EQ(reclaimRetiredFolder(root + "/Vesk Hub"), root + "/Vesk Hub");
    EXPECT_EQ(reclaimRetiredFolder(root + "/.old"), root + "/.old");
}

}  // namespace
}  // namespace vesk
