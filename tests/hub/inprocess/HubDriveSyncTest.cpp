// What the hub writes outside an install reaches the medium before it is
// relied on: the terms record before it counts as accepted, the presets
// backup before the presets it saves can go. rename, fsync and syncfs are
// recorded (and made to fail) in this program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "hub/HubTestView.h"
#include "hub/TrustRecord.h"
#include "installer/FileHelpers.h"
#include "shell/PluginRuntime.h"
#include "tests/hub/inprocess/InProcessWait.h"
#include "tests/support/SyncRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::findSyncCall;
using test::SyncCall;

// The hub of this process finds its folder here and nothing listening at its
// catalogue: the start-up check fails, and with its pauses a thousand times
// shorter it gives up at once instead of trying for 15 s first.
void pointHubAt(const std::string& hubFolder) {
    setenv("MPC_PLUGIN_FOLDER", hubFolder.c_str(), 1);
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    setenv("VESK_TEST_RETRY_DIVISOR", "1000", 1);
}

// Position of the first call of kind call on path after position from, or -1.
int findSyncCallAfter(const std::vector<SyncCall>& calls, int from, const std::string& call, const std::string& path) {
    for (std::size_t i = static_cast<std::size_t>(from + 1); i < calls.size(); ++i)
        if (calls[i].call == call && calls[i].path == path) return static_cast<int>(i);
    return -1;
}

TEST(HubDriveSync, TheTermsRecordAndThePresetsBackupAreDurableFirst) {
    test::TempDir drive("vesk-hub-sync");
    const std::string plugins = drive.path() + "/VST2 Plugins";
    const std::string hubFolder = plugins + "/Studio Vesk - VST - Vesk Hub";
    ASSERT_TRUE(makeFolders(hubFolder));
    pointHubAt(hubFolder);
    VeskHub hub;
    mpc::runtime(hub).resume();  // the host turns it on
    // After the start-up check, whose outcome would follow "Thank you.".
    ASSERT_TRUE(test::waitInfoInProcess(hub, "Back up your MPC drive, then touch I ACCEPT (step 1)."));

    // The record is written beside its place, synced, renamed, and the hub's
    // folder synced; only then does the acceptance hold.
    test::startRecordingSyncCalls();
    HubTestView(hub).raise(kCommandAcceptTerms);
    ASSERT_TRUE(test::waitInfoInProcess(hub, "Thank you."));
    const std::string record = hubFolder + "/licence-accepted.txt";
    std::vector<SyncCall> calls = test::recordedSyncCalls();
    const int data = findSyncCall(calls, "fsync", record + ".new");
    const int rename = findSyncCall(calls, "rename", record + ".new", record);
    ASSERT_GE(data, 0);
    ASSERT_GT(rename, data);
    EXPECT_GT(findSyncCallAfter(calls, rename, "fsync", hubFolder), rename);
    EXPECT_NE(test::readFile(record).find(" accepted on "), std::string::npos);
    EXPECT_FALSE(test::fileExists(record + ".new"));

    // The presets backup is synced before it is reported done.
    const std::string presets = plugins + "/Studio Vesk - VST - Fernwell/Presets";
    ASSERT_TRUE(makeFolders(presets));
    ASSERT_TRUE(test::writeFile(presets + "/Mine.preset", "the user's"));
    test::startRecordingSyncCalls();
    ASSERT_TRUE(HubTestView(hub).presets().backUp(presets, "Fernwell"));
    calls = test::recordedSyncCalls();
    std::vector<std::string> backups;
    ASSERT_TRUE(listFolder(drive.path() + "/Studio Vesk Presets Backup", backups));
    ASSERT_EQ(backups.size(), 1u);
    const std::string backup = drive.path() + "/Studio Vesk Presets Backup/" + backups[0];
    EXPECT_EQ(test::readFile(backup + "/Mine.preset"), "the user's");
    EXPECT_GE(findSyncCall(calls, "syncfs", backup), 0);

    // A backup that cannot be made durable is no backup, and does not stay.
    test::startRecordingSyncCalls();
    test::failSyncCalls("syncfs", "", EIO);
    EXPECT_FALSE(HubTestView(hub).presets().backUp(presets, "Fernwell"));
    test::startRecordingSyncCalls();
    backups.clear();
    ASSERT_TRUE(listFolder(drive.path() + "/Studio Vesk Presets Backup", backups));
    EXPECT_EQ(backups.size(), 1u);
}

// The trust record replaces the old one only once the new one is on the
// medium: a cut at any point leaves one or the other whole, and a write that
// cannot be made durable leaves the old record and no staged file.
TEST(HubDriveSync, TheTrustRecordIsDurableBeforeItReplacesTheOldOne) {
    test::TempDir folder("vesk-trust-sync");
    const std::string record = trustRecordPath(folder.path());
    ASSERT_TRUE(test::writeFile(record, "serial\t7\n"));
    TrustRecord next;
    next.hasSerial = true;
    next.serial = 8;
    next.retiredKeys = {std::string(64, 'a')};

    test::startRecordingSyncCalls();
    test::failSyncCalls("fsync", record + ".new", EIO);
    std::string error;
    EXPECT_FALSE(writeTrustRecord(folder.path(), next, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::readFile(record), "serial\t7\n");
    EXPECT_FALSE(test::fileExists(record + ".new"));
    EXPECT_LT(findSyncCall(test::recordedSyncCalls(), "rename", record + ".new", record), 0);

    test::startRecordingSyncCalls();
    ASSERT_TRUE(writeTrustRecord(folder.path(), next, error)) << error;
    const std::vector<SyncCall> calls = test::recordedSyncCalls();
    const int data = findSyncCall(calls, "fsync", record + ".new");
    const int rename = findSyncCall(calls, "rename", record + ".new", record);
    ASSERT_GE(data, 0);
    ASSERT_GT(rename, data);
    EXPECT_GT(findSyncCallAfter(calls, rename, "fsync", folder.path()), rename);
    EXPECT_EQ(test::readFile(record), "serial\t8\nretired\t" + std::string(64, 'a') + "\n");
    EXPECT_FALSE(test::fileExists(record + ".new"));
    test::startRecordingSyncCalls();
}

// Two hubs of one process that both find the log over its limit: one
// rotation only, and the previous generation is the log that grew too long,
// never a file the other hub has just begun. The first rename is held back so
// that the second hub meets it half done.
TEST(HubDriveSync, TwoHubsRotateTheLogOnceAndKeepTheOlderGeneration) {
    test::TempDir drive("vesk-hub-log");
    const std::string hubFolder = drive.path() + "/VST2 Plugins/Studio Vesk - VST - Vesk Hub";
    ASSERT_TRUE(makeFolders(hubFolder));
    pointHubAt(hubFolder);
    VeskHub first;
    VeskHub second;
    mpc::runtime(first).resume();  // the host turns them on
    mpc::runtime(second).resume();
    // Both have ended their start-up, which logs the failed check.
    ASSERT_TRUE(test::waitInfoInProcess(first, "Back up your MPC drive, then touch I ACCEPT (step 1)."));
    ASSERT_TRUE(test::waitInfoInProcess(second, "Back up your MPC drive, then touch I ACCEPT (step 1)."));

    const std::string log = hubFolder + "/hub_log.txt";
    std::string full;
    while (full.size() <= 200000) full += "2026-12-01 10:00:00  an old line of the log\n";
    ASSERT_TRUE(test::writeFile(log, full));
    test::startRecordingSyncCalls();
    test::delaySyncCalls("rename", log, 1200);
    std::thread rotating([&first] { HubTestView(first).log().write("from the first hub"); });
    // The second hub writes as soon as the first one's rename has begun.
    const auto renameBegun = [&log] { return findSyncCall(test::recordedSyncCalls(), "rename", log) >= 0; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renameBegun() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(renameBegun());
    HubTestView(second).log().write("from the second hub");
    rotating.join();
    test::startRecordingSyncCalls();

    const std::string previous = test::readFile(log + ".1");
    EXPECT_TRUE(previous == full) << "the previous generation holds " << previous.size()
                                  << " bytes: " << previous.substr(0, 200);
    const std::string now = test::readFile(log);
    EXPECT_NE(now.find("  from the first hub\n"), std::string::npos) << now;
    EXPECT_NE(now.find("  from the second hub\n"), std::string::npos) << now;
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 2);
}

}  // namespace
}  // namespace vesk
