// An update in place of a folder: the folder stays, its files are replaced one
// by one, the library last; the owner's own files never come from a release
// or go; a run that could not finish is finished by the next one.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "installer/InPlaceSwap.h"
#include "installer/InstallPackage.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/ExfatDrive.h"

namespace vesk::test {
namespace {

using Tree = std::map<std::string, std::string>;

Tree readFolder(const std::string& folder) {
    Tree tree;
    readTreeInto(folder, "", tree);
    return tree;
}

InPlaceUpdate ownedByTheHub() {
    InPlaceUpdate update;
    update.lastFile = "vesk_hub.so";
    update.ownNames = {"licence-accepted.txt", "hub_log.txt"};
    return update;
}

class InPlaceSwapTest : public ::testing::Test {
protected:
    // The old version on the drive, with the owner's own files.
    void layOld() {
        ASSERT_TRUE(makeFolders(folder + "/old only"));
        ASSERT_TRUE(makeFolders(folder + "/data"));
        for (const auto& [path, contents] : Tree{{"vesk_hub.so", "old library"},
                                                 {"plugin.json", "{\"version\": \"1.0\"}"},
                                                 {"Readme.TXT", "old readme"},
                                                 {"old only/notes.txt", "old notes"},
                                                 {"data/kept.dat", "old data"},
                                                 {"data/gone.dat", "old gone"},
                                                 {"licence-accepted.txt", "the device's terms"},
                                                 {"hub_log.txt", "the device's log"},
                                                 {"hub_log.txt.1", "the device's older log"}})
            ASSERT_TRUE(writeFile(folder + "/" + path, contents));
    }
    bool install(const std::vector<PackageFile>& files, InPlaceUpdate& update, InstallFailure& failure) {
        const std::vector<std::uint8_t> bytes = buildPackage(files);
        return installPackageData(bytes.data(), bytes.size(), packageFingerprint(bytes), plugins.path(), kFolder,
                                  failure, nullptr, &update);
    }
    static std::vector<PackageFile> release() {
        return {{"plugin.json", "{\"version\": \"2.0\"}"},
                {"vesk_hub.so", "new library"},
                {"readme.txt", "new readme"},
                {"data/kept.dat", "new data"},
                {"data/sub/added.dat", "new added"}};
    }
    // What the folder holds after the release went in on a drive that tells case apart.
    static Tree releaseInPlace() {
        return {{"plugin.json", "{\"version\": \"2.0\"}"},
                {"vesk_hub.so", "new library"},
                {"readme.txt", "new readme"},
                {"data", "<folder>"},
                {"data/kept.dat", "new data"},
                {"data/sub", "<folder>"},
                {"data/sub/added.dat", "new added"},
                {"licence-accepted.txt", "the device's terms"},
                {"hub_log.txt", "the device's log"},
                {"hub_log.txt.1", "the device's older log"}};
    }

    TempDir plugins{"vesk-inplace"};
    std::string folder = plugins.path() + "/" + kFolder;
};

TEST_F(InPlaceSwapTest, TheReleaseReplacesTheOldVersionAndTheOwnersFilesStay) {
    layOld();
    std::vector<PackageFile> files = release();
    // Files a release may not bring: the owner's, in any spelling, and the update's own names.
    files.push_back({"Licence-Accepted.TXT", "the maker's terms"});
    files.push_back({"hub_log.txt.1", "the maker's log"});
    files.push_back({".vesk-update.done", "VESKUPD1\n"});
    files.push_back({".vesk-update/plugin.json", "staged"});
    InPlaceUpdate update = ownedByTheHub();
    InstallFailure failure;
    ASSERT_TRUE(install(files, update, failure)) << failure;
    EXPECT_EQ(readFolder(folder), releaseInPlace());
    std::vector<std::string> leftOut = update.leftOut;
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(leftOut,
              (std::vector<std::string>{".vesk-update", ".vesk-update.done", "Licence-Accepted.TXT", "hub_log.txt.1"}));
    EXPECT_EQ(settleInPlaceUpdate(folder, update), LeftoverUpdate::none);
}

TEST_F(InPlaceSwapTest, NothingChangesWhenTheReleaseCannotGoIn) {
    struct Refusing : BeforeSwap {
        bool run(const std::string&, std::string& error) override {
            error = "no";
            return false;
        }
    };
    const struct {
        const char* what;
        std::vector<PackageFile> files;
        bool refuse;
        InstallFault fault;
    } cases[] = {
        {"without the library", {{"plugin.json", "{\"version\": \"2.0\"}"}}, false, InstallFault::cannotInstall},
        {"the library only in a kept name's folder",
         {{"hub_log.txt/vesk_hub.so", "x"}},
         false,
         InstallFault::cannotInstall},
        {"refused before the swap", release(), true, InstallFault::refusedBeforeSwap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(folder);
        layOld();
        const Tree before = readFolder(folder);
        InPlaceUpdate update = ownedByTheHub();
        Refusing refusing;
        InstallFailure failure;
        const std::vector<std::uint8_t> bytes = buildPackage(c.files);
        EXPECT_FALSE(installPackageData(bytes.data(), bytes.size(), packageFingerprint(bytes), plugins.path(), kFolder,
                                        failure, c.refuse ? &refusing : nullptr, &update));
        EXPECT_EQ(failure.kind, c.fault);
        EXPECT_EQ(readFolder(folder), before);
    }
}

// A file that cannot be renamed into place (here the library's name is held
// by a busy mount point) stops the run with the mark on the drive: what was
// renamed stays, the old library stays loadable, and the next run finishes.
TEST_F(InPlaceSwapTest, ARunThatCouldNotFinishIsFinishedByTheNext) {
    layOld();
    ASSERT_EQ(::unlink((folder + "/vesk_hub.so").c_str()), 0);
    ASSERT_TRUE(makeFolders(folder + "/vesk_hub.so"));
    auto busy = std::make_unique<ScopedMount>(folder + "/vesk_hub.so", 1 << 20);
    ASSERT_TRUE(busy->mounted()) << busy->error();
    InPlaceUpdate update = ownedByTheHub();
    InstallFailure failure;
    EXPECT_FALSE(install(release(), update, failure));
    EXPECT_EQ(failure.kind, InstallFault::cannotInstall);
    EXPECT_EQ(readFile(folder + "/plugin.json"), "{\"version\": \"2.0\"}");
    EXPECT_TRUE(exists(inPlaceMark(folder)));
    EXPECT_TRUE(exists(folder + "/data/gone.dat")) << "the old version's files go only once all is in place";
    busy.reset();

    EXPECT_EQ(settleInPlaceUpdate(folder, update), LeftoverUpdate::finished);
    EXPECT_EQ(readFolder(folder), releaseInPlace());
    EXPECT_EQ(settleInPlaceUpdate(folder, update), LeftoverUpdate::none);
}

// A staging without a whole mark was cut short before its set was whole (or
// its mark is not one this installer wrote): the next run removes it and
// nothing of it reaches the folder, nor anything beside it.
TEST_F(InPlaceSwapTest, AStagingWithoutAWholeMarkIsUndone) {
    const struct {
        const char* what;
        std::string markName;
        std::string mark;
    } cases[] = {
        {"the mark being written", ".new", "VESKUPD1\nvesk_hub.so\n"},
        {"a mark cut short", "", "VESKUPD1\nvesk_hub.so"},
        {"a mark naming a path out of the folder", "", "VESKUPD1\n../outside.txt\nvesk_hub.so\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(folder);
        removeTree(plugins.path() + "/outside.txt");
        layOld();
        // What the staging's "../outside.txt" is: a file of the folder.
        ASSERT_TRUE(writeFile(folder + "/outside.txt", "the folder's own"));
        const Tree before = readFolder(folder);
        const InstallFolders folders = inPlaceFolders(folder);
        ASSERT_TRUE(makeFolders(folders.staging + "/data"));
        ASSERT_TRUE(writeFile(folders.staging + "/vesk_hub.so", "half a new libr"));
        ASSERT_TRUE(writeFile(inPlaceMark(folder) + c.markName, c.mark));
        EXPECT_EQ(settleInPlaceUpdate(folder, ownedByTheHub()), LeftoverUpdate::undone);
        EXPECT_EQ(readFolder(folder), before);
        EXPECT_FALSE(exists(plugins.path() + "/outside.txt"));
    }
}

// On exFAT, names differing in case are one file: the new spelling replaces
// the old file, which is not then removed as the old version's.
TEST(InPlaceSwapOnExfatTest, ANameSpelledOtherwiseIsTheNewFile) {
    ExfatDrive drive(std::uint64_t{64} << 20, ExfatDrive::Image::InMemory);
    ASSERT_TRUE(drive.mounted()) << drive.error();
    const std::string folder = drive.path() + "/" + kFolder;
    ASSERT_TRUE(makeFolders(folder + "/Data"));
    ASSERT_TRUE(writeFile(folder + "/vesk_hub.so", "old library"));
    ASSERT_TRUE(writeFile(folder + "/Readme.TXT", "old readme"));
    ASSERT_TRUE(writeFile(folder + "/Data/Kept.dat", "old data"));
    const std::vector<std::uint8_t> bytes =
        buildPackage({{"VESK_HUB.so", "new library"}, {"readme.txt", "new readme"}, {"data/kept.dat", "new data"}});
    InPlaceUpdate update = ownedByTheHub();
    InstallFailure failure;
    ASSERT_TRUE(installPackageData(bytes.data(), bytes.size(), packageFingerprint(bytes), drive.path(), kFolder,
                                   failure, nullptr, &update))
        << failure;
    EXPECT_EQ(readFile(folder + "/vesk_hub.so"), "new library");
    EXPECT_EQ(readFile(folder + "/readme.txt"), "new readme");
    EXPECT_EQ(readFile(folder + "/data/kept.dat"), "new data");
    Tree tree = readFolder(folder);
    EXPECT_EQ(tree.size(), 4u);
}

}  // namespace
}  // namespace vesk::test
