// A drive with no room left: the whole drive is a small tmpfs, filled up to a
// chosen amount of free room before each command. Installs in one piece and in
// chunks, the presets backups of an update and of an uninstall, the hub's own
// update, the terms record and the log: every failure says so in the words the
// user knows, keeps the old version whole and leaves no temporary file; once
// room is made the same commands succeed.
#include "tests/hub/HubFixture.h"
#include "tests/hub/ScenarioTally.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kMiB = 1048576;

class FullDriveTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        if (HasFatalFailure()) return;
        driveMount = std::make_unique<ScopedMount>(drive.path(), 16 * kMiB);
        ASSERT_TRUE(driveMount->mounted()) << driveMount->error();
        ASSERT_TRUE(makeFolders(hubFolder));
        ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n"));
        acceptOnDrive();
    }
    void TearDown() override {
        HubTest::TearDown();  // the hub is closed before its drive goes
        driveMount.reset();
    }

    std::string filler() const { return drive.path() + "/filler.bin"; }

    // Leaves about `room` bytes free on the drive (the filler is replaced).
    void leaveRoom(std::uint64_t room) {
        removeTree(filler());
        ASSERT_TRUE(fillDrive(filler(), room));
        ASSERT_LT(freeBytes(drive.path()), room + 8192);
    }
    void makeRoom() { removeTree(filler()); }

    // An installed version 1.0 with the user's presets; answers its tree.
    TreeSnapshot layOldVersion(int row, std::size_t presetBytes = 3000) {
        TreeSnapshot tree;
        tree["plugin.json"] = "{\"version\": \"1.0\"}\n";
        tree["Vesk Module.so"] = std::string(20000, 'm');
        tree["Presets/"] = "";
        tree["Presets/Bank/"] = "";
        tree["Presets/Bank/Lead.preset"] = std::string(presetBytes, 'l');
        tree["Presets/Pad.preset"] = std::string(presetBytes, 'p');
        EXPECT_TRUE(writeTree(pluginFolder(folderOf(row)), tree));
        return tree;
    }

    // Checks a failed command: its message, the folder as it was, no
    // temporary file. Answers whether all held; lost counts the bytes of the
    // old folder's files that are no longer there whole.
    bool failedAndKept(const std::string& expectedInfo, const std::string& folder, const TreeSnapshot& before,
                       std::uint64_t& lost) {
        const bool said = waitInfo(expectedInfo);
        const TreeSnapshot after = snapshotTree(folder);
        const std::string difference = treeDifference(after, before);
        const std::vector<std::string> leftovers = installLeftovers();
        lost = bytesMissing(after, before);
        EXPECT_TRUE(said) << infoMessage();
        EXPECT_EQ(difference, "") << folder;
        EXPECT_EQ(leftovers, std::vector<std::string>{});
        return said && difference.empty() && leftovers.empty();
    }

    std::unique_ptr<ScopedMount> driveMount;
};

TEST_F(FullDriveTest, InstallsThatDoNotFitKeepTheOldVersion) {
    ScenarioTally tally("full-drive-install");
    startServer();
    // Row 2: an update in one piece, 2 MiB unpacked. Row 3: the same, new.
    // Row 4: a chunked update of 1 MiB whose download fits but whose unpacked copy does not.
    const PublishedPackage whole = publishBytes("/pkg/whole", packageOfSize(2 * kMiB, "2.0"));
    const PublishedPackage chunks = publishChunkedPackage("/pkg/chunks/", packageOfSize(kMiB, "2.0"));
    publishManifest({pluginLine(knownPlugins[2].id, "2.0", folderOf(2), whole),
                     pluginLine(knownPlugins[3].id, "2.0", folderOf(3), whole),
                     pluginLine(knownPlugins[4].id, "2.0", folderOf(4), chunks)});
    const TreeSnapshot old2 = layOldVersion(2);
    const TreeSnapshot old4 = layOldVersion(4);
    openHub();
    ASSERT_TRUE(waitText(kSummary, "3 to install"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));

    const struct {
        int row;
        std::uint64_t room;
        const TreeSnapshot* before;  // null: nothing installed before
    } cases[] = {
        {2, 512 * 1024, &old2},
        {3, 512 * 1024, nullptr},
        {4, kMiB + kMiB / 2, &old4},
    };
    // Each needs 2 MiB (the chunked one its download and its folder): refused
    // before a byte of the package is asked for.
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.row));
        leaveRoom(c.room);
        const std::uint64_t free = freeBytes(drive.path());
        server->clearRequests();
        installSelectedRow(c.row);
        std::uint64_t lost = 0;
        const TreeSnapshot nothing;
        const bool kept =
            failedAndKept(name(c.row) + ": needs 2 MB, drive has " + std::to_string(free / kMiB) + " MB free.",
                          pluginFolder(folderOf(c.row)), c.before ? *c.before : nothing, lost);
        const std::string logged = "install " + name(c.row) + ": needs 2097152 bytes, ";
        EXPECT_EQ(lastLogMessage().rfind(logged, 0), 0u) << lastLogMessage();
        EXPECT_EQ(packageRequests(), std::vector<std::string>{});
        EXPECT_EQ(text(kRestart), "");
        tally.record(kept && lastLogMessage().rfind(logged, 0) == 0 && packageRequests().empty(), lost);
    }
    // Nothing of the failures stands in the way once there is room.
    EXPECT_EQ(text(kSummary), "3 to install");
    makeRoom();
    pressAndWait(kUpdateAll);
    EXPECT_TRUE(waitInfo("3 plugin(s) installed."));
    for (int row : {2, 3, 4})
        EXPECT_EQ(readFile(pluginFolder(folderOf(row)) + "/plugin.json"), "{\"version\": \"2.0\"}\n") << row;
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
    // The two updates kept their user's presets.
    EXPECT_EQ(folderNames(presetsBackupRoot()).size(), 2u);
}

TEST_F(FullDriveTest, PresetsThatDoNotFitKeepThePlugin) {
    ScenarioTally tally("full-drive-presets-backup");
    startServer();
    const PublishedPackage package = publishPackage(
        "/pkg/small", {{"plugin.json", "{\"version\": \"2.0\"}\n"}, {"Vesk Module.so", std::string(30000, 'n')}});
    publishManifest({pluginLine(knownPlugins[5].id, "2.0", folderOf(5), package)});
    // 2 x 600 KiB of presets, with room for the new version but not for their copy.
    const TreeSnapshot old5 = layOldVersion(5, 600 * 1024);
    const TreeSnapshot old6 = layOldVersion(6, 600 * 1024);
    openHub();
    ASSERT_TRUE(waitText(kFirstState + 5, "Update"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));

    // A failed backup gives its room back: the MPC's next save must fit.
    // (The log, on the same drive, may take a block more.)
    const auto roomGivenBack = [this](std::uint64_t before, const std::string& logged) {
        EXPECT_GE(freeBytes(drive.path()) + 8192, before);
        EXPECT_FALSE(fileExists(presetsBackupRoot())) << "a partial backup stayed";
        const std::vector<std::string> messages = logMessages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2].rfind(
                      "presets backup: partial copy removed " + presetsBackupRoot() + "/" + logged + " ", 0),
                  0u)
            << messages[messages.size() - 2];
    };
    {
        SCOPED_TRACE("update");
        leaveRoom(300 * 1024);
        const std::uint64_t before = freeBytes(drive.path());
        installSelectedRow(5);
        std::uint64_t lost = 0;
        const bool kept = failedAndKept(name(5) + ": cannot back up presets. Old version kept.",
                                        pluginFolder(folderOf(5)), old5, lost);
        EXPECT_EQ(lastLogMessage(), "install " + name(5) + ": cannot back up presets");
        roomGivenBack(before, name(5));
        tally.record(kept, lost);
    }
    {
        SCOPED_TRACE("uninstall");
        leaveRoom(300 * 1024);
        ASSERT_TRUE(selectAndWait(6));
        pressAndWait(kUninstall);
        ASSERT_TRUE(waitInfo("Touch UNINSTALL again within 10 s to remove " + name(6) + "."));
        const std::uint64_t before = freeBytes(drive.path());
        pressAndWait(kUninstall);
        std::uint64_t lost = 0;
        const bool kept =
            failedAndKept("Could not back up the presets. Nothing removed.", pluginFolder(folderOf(6)), old6, lost);
        EXPECT_EQ(lastLogMessage(), "uninstall " + folderOf(6) + ": backup failed");
        EXPECT_EQ(text(kFirstState + 6), "Installed");
        EXPECT_EQ(text(kRestart), "");
        roomGivenBack(before, name(6));
        tally.record(kept, lost);
    }

    // With room, both go ahead and the presets wait in their backups.
    makeRoom();
    installSelectedRow(5);
    EXPECT_TRUE(waitInfo(name(5) + " installed."));
    pressAndWait(kUninstall);  // row 5 is selected now: arm, then confirm
    pressAndWait(kUninstall);
    EXPECT_TRUE(waitInfo(name(5) + " removed."));
    ASSERT_TRUE(selectAndWait(6));
    pressAndWait(kUninstall);
    pressAndWait(kUninstall);
    EXPECT_TRUE(waitInfo(name(6) + " removed."));
    // The failed attempts left nothing: one whole backup of each.
    EXPECT_EQ(folderNames(presetsBackupRoot()).size(), 2u);
    for (int row : {5, 6}) {
        bool whole = false;
        for (const std::string& backup : folderNames(presetsBackupRoot()))
            whole = whole || (backup.rfind(name(row) + " ", 0) == 0 &&
                              treeDifference(snapshotTree(presetsBackupRoot() + "/" + backup),
                                             subtree(row == 5 ? old5 : old6, "Presets/"))
                                  .empty());
        EXPECT_TRUE(whole) << "no whole presets backup of " << name(row);
    }
}

TEST_F(FullDriveTest, HubUpdateThatDoesNotFitKeepsTheHub) {
    ScenarioTally tally("full-drive-hub-update");
    ASSERT_TRUE(writeFile(hubFolder + "/vesk_hub.so", std::string(40000, 'h')));
    // A log near its rotation size, larger than the room the update has.
    std::string longLog;
    while (longLog.size() < 190000) longLog += "2026-11-01 10:00:00  manifest OK (2026-10-30)\n";
    ASSERT_TRUE(writeFile(hubFolder + "/hub_log.txt", longLog));
    startServer();
    const std::vector<PackageFile> files = hubReleaseFiles();
    const std::uint64_t librarySize = files[1].contents.size();
    const PublishedPackage release = publishPackage("/pkg/hub", files);
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release)});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));

    const struct {
        const char* what;
        std::uint64_t room;
        std::string info;
    } cases[] = {
        // Refused before its first byte: the message ends with the room free.
        {"no room for the new version", librarySize / 2,
         "Vesk Hub: needs " + std::to_string((release.size + kMiB - 1) / kMiB) + " MB, drive has "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        leaveRoom(c.room);
        const std::string info = c.info + std::to_string(freeBytes(drive.path()) / kMiB) + " MB free.";
        server->clearRequests();
        TreeSnapshot before = snapshotTree(hubFolder);
        pressAndWait(kUpdateHub);
        EXPECT_EQ(packageRequests(), std::vector<std::string>{});
        // The log may have grown by the failure's own line; it is checked apart.
        const std::string logBefore = before["hub_log.txt"];
        const bool logKept = readFile(hubFolder + "/hub_log.txt").compare(0, logBefore.size(), logBefore) == 0;
        before.erase("hub_log.txt");
        TreeSnapshot after = snapshotTree(hubFolder);
        after.erase("hub_log.txt");
        const bool said = waitInfo(info);
        EXPECT_TRUE(said) << infoMessage();
        EXPECT_EQ(treeDifference(after, before), "");
        EXPECT_TRUE(logKept);
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
        EXPECT_EQ(text(kHub), "Update 1.3.0 available");
        const std::uint64_t lost = bytesMissing(after, before) + (logKept ? 0 : logBefore.size());
        tally.record(said && treeDifference(after, before).empty() && logKept && installLeftovers().empty(), lost);
    }

    // Room for the new version but not for another copy of the log: the
    // update goes in, as the hub's records and log stay where they are.
    leaveRoom(librarySize + 100 * 1024);
    const std::string terms = readFile(hubFolder + "/licence-accepted.txt");
    pressAndWait(kUpdateHub);
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_EQ(readFile(hubFolder + "/licence-accepted.txt"), terms);
    EXPECT_EQ(readFile(hubFolder + "/hub_log.txt").compare(0, longLog.size(), longLog), 0);
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
}

TEST_F(FullDriveTest, TermsAndLogOnAFullDrive) {
    ScenarioTally tally("full-drive-terms-and-log");
    removeTree(hubFolder + "/licence-accepted.txt");
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));  // the start-up check is over
    const std::string logBefore = logText();

    // Not one block left: the record cannot be written.
    leaveRoom(0);
    pressAndWait(kAccept);
    const bool thanked = waitInfo("Thank you.");
    EXPECT_TRUE(thanked);
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");
    // The next start must ask again: no record, rather than an empty one that would count as accepted.
    const bool recordSound = !fileExists(hubFolder + "/licence-accepted.txt") ||
                             readFile(hubFolder + "/licence-accepted.txt").find(" accepted on ") != std::string::npos;
    EXPECT_TRUE(recordSound) << "record left with \"" << readFile(hubFolder + "/licence-accepted.txt") << "\"";
    // The log lost at most the lines it had no room for.
    const bool logKept = logText().compare(0, logBefore.size(), logBefore) == 0;
    EXPECT_TRUE(logKept);
    tally.record(thanked && recordSound && logKept, logKept ? 0 : logBefore.size());

    // The hub goes on working on the full drive, and writes both once there is room.
    pressAndWait(kCheck);
    EXPECT_TRUE(waitInfo("127.0.0.1:1 not reachable. Try again later."));
    makeRoom();
    pressAndWait(kAccept);
    EXPECT_NE(readFile(hubFolder + "/licence-accepted.txt").find(" accepted on "), std::string::npos);
    const std::vector<std::string> messages = logMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "licence acceptee");
}

}  // namespace
}  // namespace vesk::test
