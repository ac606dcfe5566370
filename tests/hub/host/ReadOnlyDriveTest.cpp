// A drive that cannot be written (a tmpfs remounted read-only over the whole
// drive) and a hub folder that does not exist: the hub starts, shows its
// catalogue, accepts the terms for the session, drops its log lines silently,
// refuses every install, update and removal with its usual words, leaves the
// drive exactly as it was and keeps serving commands.
#include "tests/hub/HubFixture.h"
#include "tests/hub/ScenarioTally.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

class ReadOnlyDriveTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        if (HasFatalFailure()) return;
        driveMount = std::make_unique<ScopedMount>(drive.path(), 8 * 1048576);
        ASSERT_TRUE(driveMount->mounted()) << driveMount->error();
    }
    void TearDown() override {
        HubTest::TearDown();
        driveMount.reset();
    }

    // A catalogue offering rows 7 and 8 (2.0, one piece), row 9 (chunked) and a newer hub.
    void publishCatalogue() {
        startServer();
        const PublishedPackage whole = publishPackage("/pkg/whole", {{"plugin.json", "{\"version\": \"2.0\"}\n"}});
        const PublishedPackage chunks = publishChunkedPackage("/pkg/chunks/", packageOfSize(4096, "2.0"));
        const PublishedPackage release = publishPackage("/pkg/hub", {{"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
        publishManifest({pluginLine(knownPlugins[7].id, "2.0", folderOf(7), whole),
                         pluginLine(knownPlugins[8].id, "2.0", folderOf(8), whole),
                         pluginLine(knownPlugins[9].id, "2.0", folderOf(9), chunks),
                         hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release)});
    }

    // Runs one command that the drive must refuse; the message must be
    // `expected` and the drive must stay as it was.
    void refused(ScenarioTally& tally, const std::string& what, int row, std::int32_t button,
                 const std::string& expected) {
        SCOPED_TRACE(what);
        const TreeSnapshot before = snapshotTree(drive.path());
        if (row >= 0) {
            ASSERT_TRUE(selectAndWait(row));
        }
        pressAndWait(button);
        const bool said = waitInfo(expected);
        const TreeSnapshot after = snapshotTree(drive.path());
        EXPECT_TRUE(said) << infoMessage();
        EXPECT_EQ(treeDifference(after, before), "");
        tally.record(said && treeDifference(after, before).empty(), bytesMissing(after, before));
    }

    std::unique_ptr<ScopedMount> driveMount;
};

TEST_F(ReadOnlyDriveTest, StartsShowsTheCatalogueAndRefusesEveryChange) {
    ScenarioTally tally("read-only-drive");
    ASSERT_TRUE(makeFolders(hubFolder));
    ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n"));
    installOnDrive(folderOf(7), "1.0");
    ASSERT_TRUE(makeFolders(pluginFolder(folderOf(7)) + "/Presets"));
    ASSERT_TRUE(writeFile(pluginFolder(folderOf(7)) + "/Presets/Mine.preset", "mine"));
    installOnDrive(folderOf(8), "1.0");
    publishCatalogue();
    ASSERT_TRUE(driveMount->remountReadOnly()) << driveMount->error();
    const TreeSnapshot drive0 = snapshotTree(drive.path());

    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    EXPECT_EQ(text(kFirstState + 7), "Update");
    EXPECT_EQ(text(kFirstState + 9), "To install");
    EXPECT_EQ(text(kSummary), "3 to install");
    EXPECT_EQ(text(kHub), "Update 1.3.0 available");

    pressAndWait(kAccept);
    EXPECT_TRUE(waitInfo("Thank you."));
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");
    EXPECT_EQ(text(kStep), "Install");

    refused(tally, "update in one piece", 7, kAction, name(7) + ": cannot create folder. Old version kept.");
    refused(tally, "install in chunks", 9, kAction, name(9) + ": cannot write on the drive.");
    refused(tally, "update all", -1, kUpdateAll, "0 installed, 3 failed. Touch INSTALL MY PLUGINS to retry.");
    EXPECT_EQ(text(kRestart), "");
    refused(tally, "hub update", -1, kUpdateHub, "Vesk Hub: cannot create folder. Old version kept.");
    EXPECT_EQ(text(kHub), "Update 1.3.0 available");
    refused(tally, "uninstall, first touch", 7, kUninstall,
            "Touch UNINSTALL again within 10 s to remove " + name(7) + ".");
    refused(tally, "uninstall with presets", -1, kUninstall, "Could not back up the presets. Nothing removed.");
    refused(tally, "uninstall, first touch", 8, kUninstall,
            "Touch UNINSTALL again within 10 s to remove " + name(8) + ".");
    refused(tally, "uninstall without presets", -1, kUninstall, name(8) + ": could not remove everything.");
    EXPECT_EQ(text(kFirstState + 8), "Update");

    // Still at work: a check answers as on any drive.
    pressAndWait(kCheck);
    EXPECT_TRUE(waitInfo("2 update(s) ready"));
    EXPECT_EQ(text(kCheckInfo), "Catalogue checked and verified");
    EXPECT_EQ(treeDifference(snapshotTree(drive.path()), drive0), "");
    EXPECT_FALSE(fileExists(hubFolder + "/hub_log.txt"));
    EXPECT_FALSE(fileExists(hubFolder + "/licence-accepted.txt"));
}

TEST_F(ReadOnlyDriveTest, AHubFolderThatDoesNotExist) {
    ScenarioTally tally("missing-hub-folder");
    // Neither "VST2 Plugins" nor the hub's folder exists, and nothing can be made.
    publishCatalogue();
    ASSERT_TRUE(driveMount->remountReadOnly()) << driveMount->error();
    ASSERT_FALSE(fileExists(hubFolder));

    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    EXPECT_EQ(text(kSummary), "3 to install");
    EXPECT_EQ(text(kFirstState + 7), "To install");
    pressAndWait(kAccept);
    EXPECT_TRUE(waitInfo("Thank you."));
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");

    refused(tally, "install in one piece", 7, kAction, name(7) + ": cannot create folder. Old version kept.");
    refused(tally, "install in chunks", 9, kAction, name(9) + ": cannot write on the drive.");
    refused(tally, "hub update", -1, kUpdateHub, "Vesk Hub: cannot create folder. Old version kept.");
    refused(tally, "uninstall", 8, kUninstall, name(8) + " is not installed.");
    pressAndWait(kCheck);
    EXPECT_TRUE(waitInfo("Checked: everything up to date"));
    EXPECT_EQ(snapshotTree(drive.path()), TreeSnapshot{});
}

}  // namespace
}  // namespace vesk::test
