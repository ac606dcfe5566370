// What reaches the medium, and when: the C library's rename, fsync and syncfs
// are recorded (and made to fail) in this program. The staged files must be
// durable before the first rename, and the plug-ins folder synced after the
// last one, before the install reports success.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "installer/DownloadRecord.h"
#include "installer/InstallPackage.h"
#include "installer/PackageWriter.h"
#include "installer/ReplaceFileDurably.h"
#include "installer/StagingSwap.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/SyncRecorder.h"

namespace vesk {
namespace {

using namespace vesk::test;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, std::string>;

class DriveSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        ASSERT_TRUE(makeFolders(plugins));
        ASSERT_TRUE(writeFile(packagePath, package));
    }

    bool install(Variant variant, InstallFailure& failure) {
        startRecordingSyncCalls();
        return installWith(variant, failure);
    }
    // The same without a fresh recording, for the faults set up before it.
    bool installWith(Variant variant, InstallFailure& failure, BeforeSwap* beforeSwap = nullptr) {
        return variant == Variant::Data
                   ? installPackageData(package.data(), package.size(), packageFingerprint(package), plugins, kFolder,
                                        failure, beforeSwap)
                   : installPackageFile(packagePath, package.size(), plugins, kFolder, failure, beforeSwap);
    }

    void putOldVersion() {
        ASSERT_TRUE(makeFolders(pluginFolder + "/Presets"));
        ASSERT_TRUE(writeFile(pluginFolder + "/Fernwell.so", "old library"));
        ASSERT_TRUE(writeFile(pluginFolder + "/Presets/Mine.fxp", "user preset"));
    }

    const Tree oldVersion{{"Fernwell.so", "old library"}, {"Presets", "<folder>"}, {"Presets/Mine.fxp", "user preset"}};
    const Bytes package = buildPackage({{"Fernwell.so", "new library"}, {"Presets/Factory.fxp", "factory"}});
    const Tree newVersion{{"Fernwell.so", "new library"}, {"Presets", "<folder>"}, {"Presets/Factory.fxp", "factory"}};

    TempDir scratch;
    const std::string packagePath = scratch / "package.vpk";
    const std::string plugins = scratch / "plugins";
    const std::string pluginFolder = plugins + "/" + kFolder;
    const std::string staging = pluginFolder + ".part";
    const std::string retired = pluginFolder + ".old";
};

TEST_F(DriveSyncTest, TheDriveIsSyncedBeforeTheFirstRenameAndTheFolderAfterTheLast) {
    for (bool update : {false, true}) {
        for (Variant variant : kVariants) {
            SCOPED_TRACE(std::string(variantName(variant)) + (update ? ", over an old version" : ", first install"));
            if (update) putOldVersion();
            InstallFailure failure;
            ASSERT_TRUE(install(variant, failure)) << failure;
            const std::vector<SyncCall> calls = recordedSyncCalls();
            const int drive = findSyncCall(calls, "syncfs", plugins);
            const int moveOld = findSyncCall(calls, "rename", pluginFolder, retired);
            const int moveNew = findSyncCall(calls, "rename", staging, pluginFolder);
            const int folder = findSyncCall(calls, "fsync", plugins);
            ASSERT_GE(drive, 0);
            ASSERT_GE(moveNew, 0);
            ASSERT_GE(folder, 0);
            EXPECT_EQ(moveOld >= 0, update);
            if (update) {
                EXPECT_LT(drive, moveOld);
            }
            EXPECT_LT(drive, moveNew);
            EXPECT_GT(folder, moveNew);
            EXPECT_EQ(readTree(pluginFolder), newVersion);
            removeTree(pluginFolder);
        }
    }
}

TEST_F(DriveSyncTest, ADownloadIsDeletedOnceReadAndBeforeTheDriveIsSynced) {
    InstallFailure failure;
    startRecordingSyncCalls();
    ASSERT_TRUE(installDownloadedPackage(packagePath, package.size(), plugins, kFolder, failure, nullptr)) << failure;
    const std::vector<SyncCall> calls = recordedSyncCalls();
    const int removed = findSyncCall(calls, "remove", packagePath);
    ASSERT_GE(removed, 0);
    EXPECT_LT(removed, findSyncCall(calls, "syncfs", plugins));
    EXPECT_FALSE(exists(packagePath));
    EXPECT_EQ(readTree(pluginFolder), newVersion);

    // One that cannot be unpacked goes as well, and installs nothing.
    removeTree(pluginFolder);
    ASSERT_TRUE(writeFile(packagePath, "VPK1 cut"));
    EXPECT_FALSE(installDownloadedPackage(packagePath, 8, plugins, kFolder, failure, nullptr));
    EXPECT_FALSE(exists(packagePath));
    EXPECT_FALSE(exists(pluginFolder));
    EXPECT_FALSE(exists(staging));
}

TEST_F(DriveSyncTest, AFailedDriveSyncKeepsTheOldVersionAndRenamesNothing) {
    putOldVersion();
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        InstallFailure failure;
        startRecordingSyncCalls();
        failSyncCalls("syncfs", "", EIO);
        const bool installed = installWith(variant, failure);
        EXPECT_FALSE(installed);
        EXPECT_EQ(failure.kind, InstallFault::driveFull);
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
        const std::vector<SyncCall> calls = recordedSyncCalls();
        EXPECT_EQ(findSyncCall(calls, "rename", pluginFolder), -1);
        EXPECT_EQ(findSyncCall(calls, "rename", staging), -1);
    }
}

// The staged version cannot be renamed into place once the old one has
// moved away: the old one is put back.
TEST_F(DriveSyncTest, AFailedSecondRenamePutsTheOldVersionBack) {
    putOldVersion();
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        InstallFailure failure;
        startRecordingSyncCalls();
        failSyncCalls("rename", staging, EIO);
        const bool installed = installWith(variant, failure);
        EXPECT_FALSE(installed);
        EXPECT_EQ(failure.kind, InstallFault::cannotInstall);
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
        EXPECT_GE(findSyncCall(recordedSyncCalls(), "rename", pluginFolder, retired), 0);
    }
}

// A swap cut between its two renames leaves no plug-in folder and the old
// version in ".old", its only copy.
TEST_F(DriveSyncTest, TheOnlyCopyInTheRetiredFolderIsRenamedBackFirst) {
    putOldVersion();
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        ASSERT_EQ(::rename(pluginFolder.c_str(), retired.c_str()), 0);
        // The new version cannot be put in place: the old one must be.
        InstallFailure failure;
        startRecordingSyncCalls();
        failSyncCalls("rename", staging, EIO);
        const bool installed = installWith(variant, failure);
        EXPECT_FALSE(installed);
        EXPECT_EQ(failure.kind, InstallFault::cannotInstall);
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
        const std::vector<SyncCall> calls = recordedSyncCalls();
        EXPECT_EQ(findSyncCall(calls, "rename", retired, pluginFolder), 0);  // before anything else is renamed
    }

    // restoreRetired on its own: only when the plug-in folder is missing.
    const InstallFolders folders = installFolders(plugins, kFolder);
    EXPECT_FALSE(restoreRetired(folders));  // nothing to restore
    ASSERT_TRUE(makeFolders(retired));
    EXPECT_FALSE(restoreRetired(folders));  // the plug-in folder is there
    EXPECT_EQ(readTree(pluginFolder), oldVersion);
    removeTree(retired);
    ASSERT_EQ(::rename(pluginFolder.c_str(), retired.c_str()), 0);
    EXPECT_TRUE(restoreRetired(folders));
    EXPECT_EQ(readTree(pluginFolder), oldVersion);
    EXPECT_FALSE(exists(retired));
}

// Sees which folder held the old version when the install was about to
// replace it, and what was in it then.
class OldVersionWatch : public BeforeSwap {
public:
    explicit OldVersionWatch(bool allow) : allow_(allow) {}
    bool run(const std::string& pluginFolder, std::string& error) override {
        seenFolder = pluginFolder;
        seenTree = readTree(pluginFolder);
        if (!allow_) error = "cannot back up presets";
        return allow_;
    }
    std::string seenFolder;
    Tree seenTree;

private:
    bool allow_;
};

// When the old version sits only in ".old" and cannot be renamed back (the
// rename fails, or the plug-in folder's name is taken by a file or a dangling
// link), that folder is never removed unless the new version is in place,
// and the version it holds is shown to the hook that backs up presets.
TEST_F(DriveSyncTest, TheOnlyCopyInTheRetiredFolderIsNeverDeleted) {
    enum class Blocker { RenameFails, RenameAndInstallFail, File, DanglingLink };
    const struct {
        const char* what;
        Blocker blocker;
        bool allowHook;
        bool installs;
    } cases[] = {
        {"the rename back fails, the new version goes in", Blocker::RenameFails, true, true},
        {"the rename back fails, the backup is refused", Blocker::RenameFails, false, false},
        {"both renames fail", Blocker::RenameAndInstallFail, true, false},
        {"the name is taken by a file", Blocker::File, true, false},
        {"the name is taken by a dangling link", Blocker::DanglingLink, true, false},
    };
    for (const auto& c : cases) {
        for (Variant variant : kVariants) {
            SCOPED_TRACE(std::string(c.what) + ", " + variantName(variant));
            removeTree(pluginFolder);
            removeTree(retired);
            putOldVersion();
            ASSERT_EQ(::rename(pluginFolder.c_str(), retired.c_str()), 0);
            if (c.blocker == Blocker::File) {
                ASSERT_TRUE(writeFile(pluginFolder, "not a folder"));
            }
            if (c.blocker == Blocker::DanglingLink) {
                ASSERT_EQ(::symlink((scratch / "nowhere").c_str(), pluginFolder.c_str()), 0);
            }
            startRecordingSyncCalls();
            failSyncCalls("rename", retired, EIO);
            if (c.blocker == Blocker::RenameAndInstallFail) failSyncCalls("rename", staging, EIO);
            OldVersionWatch watch(c.allowHook);
            InstallFailure failure;
            const bool installed = installWith(variant, failure, &watch);
            EXPECT_EQ(installed, c.installs) << failure;
            EXPECT_FALSE(exists(staging));
            EXPECT_EQ(watch.seenFolder, retired);
            EXPECT_EQ(watch.seenTree, oldVersion);
            if (c.installs) {
                EXPECT_EQ(readTree(pluginFolder), newVersion);
                EXPECT_FALSE(exists(retired));
            } else {
                EXPECT_EQ(readTree(retired), oldVersion);
                EXPECT_EQ(failure.kind, c.allowHook ? InstallFault::cannotInstall : InstallFault::refusedBeforeSwap);
                if (!c.allowHook) {
                    EXPECT_EQ(failure.detail, "cannot back up presets");
                }
            }
            startRecordingSyncCalls();
            ::unlink(pluginFolder.c_str());
        }
    }
}

// A download's record reaches the medium whole before it replaces the old
// one, and the folder after: a power cut leaves one record or the other. A
// failed rename leaves the old record and no temporary file.
TEST_F(DriveSyncTest, ADownloadRecordIsSyncedBeforeItsRenameAndTheFolderAfter) {
    const std::string record = plugins + "/" + kFolder + ".dl.rec";
    DownloadRecord written;
    written.url = "https://localhost/pkg/fernwell/";
    written.size = 40000000;
    written.fingerprint = std::string(128, 'c');
    written.chunkSize = 16777216;
    written.wholeChunks = 1;
    startRecordingSyncCalls();
    ASSERT_TRUE(writeDownloadRecord(record, written));
    std::vector<SyncCall> calls = recordedSyncCalls();
    const int synced = findSyncCall(calls, "fsync", record + ".new");
    const int renamed = findSyncCall(calls, "rename", record + ".new", record);
    ASSERT_GE(synced, 0);
    ASSERT_GT(renamed, synced);
    bool folderAfter = false;
    for (std::size_t i = static_cast<std::size_t>(renamed) + 1; i < calls.size(); ++i)
        folderAfter = folderAfter || (calls[i].call == "fsync" && calls[i].path == plugins);
    EXPECT_TRUE(folderAfter);

    startRecordingSyncCalls();
    failSyncCalls("rename", record + ".new", EIO);
    written.wholeChunks = 2;
    EXPECT_FALSE(writeDownloadRecord(record, written));
    DownloadRecord read;
    ASSERT_TRUE(readDownloadRecord(record, read));
    EXPECT_EQ(read.wholeChunks, 1u);
    EXPECT_FALSE(exists(record + ".new"));
}

// The small-file writer answers true only once the rename is on the medium:
// a folder that cannot be synced is a failed write, though the new file
// stands, and a file that cannot be synced is never renamed.
TEST_F(DriveSyncTest, ASmallFileIsDurableOnlyWithItsFolderSynced) {
    const std::string record = plugins + "/record.txt";
    startRecordingSyncCalls();
    failSyncCalls("fsync", plugins, EIO);
    std::string error;
    EXPECT_FALSE(replaceFileDurably(record, "one\n", error));
    EXPECT_EQ(error, "cannot sync");
    EXPECT_EQ(readFile(record), "one\n");

    startRecordingSyncCalls();
    failSyncCalls("fsync", record + ".new", EIO);
    error.clear();
    EXPECT_FALSE(replaceFileDurably(record, "two\n", error));
    EXPECT_EQ(error, "cannot sync");
    EXPECT_EQ(readFile(record), "one\n");
    EXPECT_FALSE(exists(record + ".new"));
    EXPECT_LT(findSyncCall(recordedSyncCalls(), "rename", record + ".new", record), 0);
    startRecordingSyncCalls();
}

}  // namespace
}  // namespace vesk
