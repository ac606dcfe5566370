// What reaches the medium, and when, in an update in place: every staged
// byte before the mark that the set is whole, the mark before the first
// file is renamed into place, the library after every other file, and the
// renames before anything of the old version goes.
#include <gtest/gtest.h>

#include <cerrno>

#include "installer/InPlaceSwap.h"
#include "installer/InstallPackage.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/SyncRecorder.h"

namespace vesk {
namespace {

using namespace vesk::test;

class InPlaceSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeFolders(folder + "/data"));
        ASSERT_TRUE(writeFile(folder + "/vesk_hub.so", "old library"));
        ASSERT_TRUE(writeFile(folder + "/data/old.dat", "old data"));
    }
    bool install(InstallFailure& failure) {
        const std::vector<std::uint8_t> bytes = buildPackage(
            {{"a.dat", "new a"}, {"vesk_hub.so", "new library"}, {"data/z.dat", "new z"}, {"plugin.json", "{}"}});
        InPlaceUpdate update;
        update.lastFile = "vesk_hub.so";
        return installPackageData(bytes.data(), bytes.size(), packageFingerprint(bytes), plugins.path(), kFolder,
                                  failure, nullptr, &update);
    }
    TempDir plugins{"vesk-inplace-sync"};
    const std::string folder = plugins.path() + "/" + kFolder;
    const std::string staging = inPlaceFolders(folder).staging;
};

TEST_F(InPlaceSyncTest, TheStagedSetThenTheMarkThenTheFilesTheLibraryLast) {
    startRecordingSyncCalls();
    InstallFailure failure;
    ASSERT_TRUE(install(failure)) << failure;
    const std::vector<SyncCall> calls = recordedSyncCalls();
    const int synced = findSyncCall(calls, "syncfs", folder);
    const int marked = findSyncCall(calls, "rename", inPlaceMark(folder) + ".new", inPlaceMark(folder));
    const int library = findSyncCall(calls, "rename", staging + "/vesk_hub.so", folder + "/vesk_hub.so");
    ASSERT_GE(synced, 0);
    ASSERT_GT(marked, synced);
    ASSERT_GT(library, marked);
    for (const char* file : {"a.dat", "data/z.dat", "plugin.json"}) {
        const int moved = findSyncCall(calls, "rename", staging + "/" + file, folder + "/" + file);
        EXPECT_GT(moved, marked) << file;
        EXPECT_LT(moved, library) << file;
    }
    // The renames are on the medium before the old version's files go.
    bool syncedAfter = false;
    for (std::size_t i = static_cast<std::size_t>(library) + 1; i < calls.size(); ++i)
        syncedAfter = syncedAfter || calls[i].call == "syncfs";
    EXPECT_TRUE(syncedAfter);
    EXPECT_EQ(readFile(folder + "/vesk_hub.so"), "new library");
    EXPECT_FALSE(exists(folder + "/data/old.dat"));
}

// A drive that cannot make the staged set durable gets no mark and no
// rename: the old version stays whole and the staging goes.
TEST_F(InPlaceSyncTest, AFailedSyncRenamesNothing) {
    startRecordingSyncCalls();
    failSyncCalls("syncfs", "", EIO);
    InstallFailure failure;
    EXPECT_FALSE(install(failure));
    EXPECT_EQ(failure.kind, InstallFault::driveFull);
    for (const SyncCall& call : recordedSyncCalls()) EXPECT_NE(call.call, "rename") << call.path;
    EXPECT_EQ(readFile(folder + "/vesk_hub.so"), "old library");
    EXPECT_EQ(readFile(folder + "/data/old.dat"), "old data");
    EXPECT_FALSE(exists(staging));
    EXPECT_FALSE(exists(inPlaceMark(folder)));
}

}  // namespace
}  // namespace vesk
