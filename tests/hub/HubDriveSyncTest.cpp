// What the hub writes outside an install reaches the medium before it is
// relied on: the terms record before it counts as accepted, the presets
// backup before the presets it saves can go. rename, fsync and syncfs are
// recorded (and made to fail) in this program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>

#include "hub/VeskHub.h"
#include "installer/FileHelpers.h"
#include "tests/hub/InProcessWait.h"
#include "tests/support/SyncRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::findSyncCall;
using test::SyncCall;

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
    setenv("MPC_PLUGIN_FOLDER", hubFolder.c_str(), 1);
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    VeskHub hub;

    // The record is written beside its place, synced, renamed, and the hub's
    // folder synced; only then does the acceptance hold.
    test::startRecordingSyncCalls();
    hub.commandMask.fetch_or(kCommandAcceptTerms, std::memory_order_acq_rel);
    ASSERT_TRUE(test::waitInfoInProcess(hub, "Thank you."));
    const std::string record = hubFolder + "/licence-accepted.txt";
    std::vector<SyncCall> calls = test::recordedSyncCalls();
    const int data = findSyncCall(calls, "fsync", record + ".part");
    const int rename = findSyncCall(calls, "rename", record + ".part", record);
    ASSERT_GE(data, 0);
    ASSERT_GT(rename, data);
    EXPECT_GT(findSyncCallAfter(calls, rename, "fsync", hubFolder), rename);
    EXPECT_NE(test::readFile(record).find(" accepted on "), std::string::npos);
    EXPECT_FALSE(test::fileExists(record + ".part"));

    // The presets backup is synced before it is reported done.
    const std::string presets = plugins + "/Studio Vesk - VST - Fernwell/Presets";
    ASSERT_TRUE(makeFolders(presets));
    ASSERT_TRUE(test::writeFile(presets + "/Mine.preset", "the user's"));
    test::startRecordingSyncCalls();
    ASSERT_TRUE(hub.backUpPresets(presets, "Fernwell"));
    calls = test::recordedSyncCalls();
    std::vector<std::string> backups;
    ASSERT_TRUE(listFolder(drive.path() + "/Studio Vesk Presets Backup", backups));
    ASSERT_EQ(backups.size(), 1u);
    const std::string backup = drive.path() + "/Studio Vesk Presets Backup/" + backups[0];
    EXPECT_EQ(test::readFile(backup + "/Mine.preset"), "the user's");
    EXPECT_GE(findSyncCall(calls, "syncfs", backup), 0);

    // A backup that cannot be made durable is no backup.
    test::startRecordingSyncCalls();
    test::failSyncCalls("syncfs", "", EIO);
    EXPECT_FALSE(hub.backUpPresets(presets, "Fernwell"));
    test::startRecordingSyncCalls();
}

}  // namespace
}  // namespace vesk
