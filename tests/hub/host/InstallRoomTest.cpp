// The room an install needs, checked before its first package byte: on a
// small tmpfs and on an exFAT image, an install that cannot fit is refused
// with what it needs and what is free, asks the server for nothing and
// writes nothing, and "Update all" goes on with the next plug-in.
#include "installer/DownloadRecord.h"
#include "tests/hub/HubFixture.h"
#include "tests/hub/host/ToolCatalogue.h"
#include "tests/support/ExfatDrive.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kRoomMiB = 1048576;

enum class SmallDrive { tmpfs, exfat };

class InstallRoomTest : public HubTest, public ::testing::WithParamInterface<SmallDrive> {
protected:
    void SetUp() override {
        HubTest::SetUp();
        if (HasFatalFailure()) return;
        if (GetParam() == SmallDrive::tmpfs) {
            tmpfs = std::make_unique<ScopedMount>(small.path(), 24 * kRoomMiB);
            ASSERT_TRUE(tmpfs->mounted()) << tmpfs->error();
            useDriveAt(small.path());
        } else {
            exfat = std::make_unique<ExfatDrive>(48 * kRoomMiB, ExfatDrive::Image::InMemory);
            ASSERT_TRUE(exfat->mounted()) << exfat->error();
            useDriveAt(exfat->path());
        }
        if (HasFatalFailure()) return;
        acceptOnDrive();
    }
    void TearDown() override {
        HubTest::TearDown();  // the hub is closed before its drive goes
        tmpfs.reset();
        exfat.reset();
    }
    std::string filler() const { return driveRoot + "/filler.bin"; }
    void leaveRoom(std::uint64_t room) {
        removeTree(filler());
        ASSERT_TRUE(fillDrive(filler(), room));
        ASSERT_LT(freeBytes(driveRoot), room + 256 * 1024);
    }
    // The package paths asked for that lie under prefix.
    std::vector<std::string> requestsUnder(const std::string& prefix) {
        std::vector<std::string> under;
        for (const std::string& path : packageRequests())
            if (path.rfind(prefix, 0) == 0) under.push_back(path);
        return under;
    }

    // Row 2's version 2.0, a 6 MiB library and its plugin.json, published
    // through vesk-publish in 1 MB chunks with an index; lines: the manifest's.
    void publishModuleWithIndex(TreeSnapshot& files, std::vector<std::vector<std::string>>& lines) {
        startServer();
        files = {{"plugin.json", "{\"version\": \"2.0\"}\n"}, {"Vesk Module.so", seededBytes(6 * kRoomMiB, 7)}};
        makeLoadable(files, "Vesk Module.so");
        ASSERT_TRUE(publishWithTool({{knownPlugins[2].id, "2.0", folderOf(2), files}}, 1000000, catalogueOrigin,
                                    work.path(), catalogueRoot.path(), lines));
        publishManifest(lines);
    }

    TempDir small{"vesk-small-drive"};
    std::unique_ptr<ScopedMount> tmpfs;
    std::unique_ptr<ExfatDrive> exfat;
};

TEST_P(InstallRoomTest, AnInstallThatCannotFitFetchesNothingAndUpdateAllGoesOn) {
    startServer();
    // Row 2: 4 MiB in chunks, so its download and its folder: 8 MiB. Row 3:
    // 5 MiB in one piece, fetched into memory: its folder only. "Update all"
    // takes the smaller package first.
    const PublishedPackage chunked = publishChunkedPackage("/pkg/big/", packageOfSize(4 * kRoomMiB, "2.0"));
    const PublishedPackage whole = publishBytes("/pkg/whole", packageOfSize(5 * kRoomMiB, "2.0"));
    publishManifest({pluginLine(knownPlugins[2].id, "2.0", folderOf(2), chunked),
                     pluginLine(knownPlugins[3].id, "2.0", folderOf(3), whole)});
    installOnDrive(folderOf(2), "1.0");
    openHub();
    ASSERT_TRUE(waitText(kSummary, "2 to install"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));

    leaveRoom(6 * kRoomMiB + 512 * 1024);
    const std::uint64_t free = freeBytes(driveRoot);
    server->clearRequests();
    pressAndWait(kUpdateAll);
    EXPECT_TRUE(waitInfo("1 installed, 1 failed. Touch INSTALL MY PLUGINS to retry."));
    const std::string refused = "install " + name(2) + ": needs 8388608 bytes, ";
    bool logged = false;
    for (const std::string& line : logMessages()) logged = logged || line.rfind(refused, 0) == 0;
    EXPECT_TRUE(logged) << logText();
    EXPECT_EQ(requestsUnder("/pkg/big/"), std::vector<std::string>{});
    EXPECT_EQ(readFile(pluginFolder(folderOf(2)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_EQ(readFile(pluginFolder(folderOf(3)) + "/plugin.json"), "{\"version\": \"2.0\"}\n");
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
    // The refused install wrote nothing: the room is what the other one took.
    EXPECT_GE(freeBytes(driveRoot) + 5 * kRoomMiB + 256 * 1024, free);

    // Selected on its own it says so on the screen, the room rounded so that
    // the need is never shown as what is free.
    installSelectedRow(2);
    const std::uint64_t nowFree = freeBytes(driveRoot);
    EXPECT_TRUE(waitInfo(name(2) + ": needs 8 MB, drive has " + std::to_string(nowFree / kRoomMiB) + " MB free."))
        << infoMessage();
    EXPECT_EQ(requestsUnder("/pkg/big/"), std::vector<std::string>{});

    // With room for both the download and the folder it goes ahead.
    removeTree(filler());
    installSelectedRow(2);
    EXPECT_TRUE(waitInfo(name(2) + " installed."));
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
}

// With an index the room is the new folder's: a package that fits only
// without a download beside it is installed; one that does not fit at all is
// refused once its index is read, before any of its bytes.
TEST_P(InstallRoomTest, WithAnIndexTheNewFolderIsTheRoomNeeded) {
    TreeSnapshot files;
    std::vector<std::vector<std::string>> lines;
    publishModuleWithIndex(files, lines);
    if (HasFatalFailure()) return;
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    // 4 MiB free: refused; only the index was asked for.
    leaveRoom(4 * kRoomMiB);
    server->clearRequests();
    installSelectedRow(2);
    const std::uint64_t free = freeBytes(driveRoot);
    EXPECT_TRUE(waitInfo(name(2) + ": needs 8 MB, drive has " + std::to_string(free / kRoomMiB) + " MB free."))
        << infoMessage();
    for (const std::string& path : packageRequests()) EXPECT_NE(path.find(".vpi"), std::string::npos) << path;
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(2))));
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});

    // 9 MiB free: the folder and its margin fit, a download beside it would not.
    leaveRoom(9 * kRoomMiB);
    installSelectedRow(2);
    EXPECT_TRUE(waitInfo(name(2) + " installed.")) << infoMessage();
    EXPECT_EQ(readFile(pluginFolder(folderOf(2)) + "/Vesk Module.so"), files.at("Vesk Module.so"));
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
}

// The staged files an install with an index kept when it was cut short are
// that install's room already: with the library staged, room for the rest
// is enough, and the install goes on with it.
TEST_P(InstallRoomTest, AStagingKeptForTheInstallCountsAsItsRoom) {
    TreeSnapshot files;
    std::vector<std::vector<std::string>> lines;
    publishModuleWithIndex(files, lines);
    if (HasFatalFailure()) return;
    DownloadRecord kept;
    kept.url = catalogueOrigin + lines[0][6];
    kept.size = std::stoull(lines[0][7]);
    kept.fingerprint = lines[0][8];
    kept.chunkSize = 1048576;
    const std::string staging = pluginFolder(folderOf(2)) + ".part";
    ASSERT_TRUE(writeFilesUnder(staging, {{"Vesk Module.so", files.at("Vesk Module.so")}}));
    ASSERT_TRUE(writeDownloadRecord(staging + ".rec", kept));
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    leaveRoom(3 * kRoomMiB);
    installSelectedRow(2);
    EXPECT_TRUE(waitInfo(name(2) + " installed.")) << infoMessage();
    EXPECT_TRUE(logHas("download " + name(2) + ": resuming with " + std::to_string(6 * kRoomMiB) + " bytes staged"))
        << logText();
    EXPECT_EQ(readFile(pluginFolder(folderOf(2)) + "/Vesk Module.so"), files.at("Vesk Module.so"));
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Drives, InstallRoomTest, ::testing::Values(SmallDrive::tmpfs, SmallDrive::exfat),
                         [](const ::testing::TestParamInfo<SmallDrive>& drive) {
                             return drive.param == SmallDrive::tmpfs ? std::string("Tmpfs") : std::string("Exfat");
                         });

}  // namespace
}  // namespace vesk::test
