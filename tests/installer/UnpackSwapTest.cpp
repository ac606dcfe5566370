// Staging, the two-rename swap and every way it can fail: the old version
// must survive each failure whole, and nothing of a failed attempt may stay.
#include <gtest/gtest.h>

#include "installer/InstallPackage.h"
#include "installer/PackageWriter.h"
#include "tests/installer/InstallerTestSupport.h"

namespace vesk {
namespace {

using namespace vesk::test;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, std::string>;

// The fixture gives each test its own scratch folder with an empty plug-ins folder, and install()
// runs one package through either entry point. Tests that loop over the variants share one fixture
// between rounds, so a round has to hand over the state the next one needs: after a failed install
// that is the surviving old version itself, after a successful one the test removes the plug-in's
// folder.
class UnpackSwapTest : public ::testing::Test {
protected:
    // Only the plug-ins folder is made. Without putOldVersion() a test therefore starts as a first
    // install.
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        ASSERT_TRUE(makeFolders(plugins));
    }

    // Sends the same package through memory or through a file, so both paths face the same
    // expectations. A null hook means nothing is asked before the swap.
    bool install(Variant variant, const Bytes& package, InstallFailure& failure, BeforeSwap* hook = nullptr) {
        if (variant == Variant::Data)
            return installPackageData(package.data(), package.size(), packageFingerprint(package), plugins, kFolder,
                                      failure, hook);
        // The file lies beside the plug-ins folder, not in it. Tests that mount a full or
        // read-only drive over that folder can still write the package, and a later call simply
        // writes it again.
        const std::string packagePath = scratch / "package.dl";
        if (!writeFile(packagePath, package)) {
            // A fault of the test's own gets the kind none, which no test here expects, so it
            // cannot pass for an installer failure.
            failure = InstallFailure{InstallFault::none, packagePath, "test could not write the package"};
            return false;
        }
        return installPackageFile(packagePath, package.size(), plugins, kFolder, failure, hook);
    }

    // Lays the files that oldVersion describes; the two must be changed together. It adds to
    // whatever is already there and clears nothing. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    void putOldVersion() {
        ASSERT_TRUE(makeFolders(pluginFolder + "/Presets"));
        ASSERT_TRUE(writeFile(pluginFolder + "/Fernwell.so", "old library"));
        ASSERT_TRUE(writeFile(pluginFolder + "/Presets/Mine.fxp", "user preset"));
    }

    // Trees map relative paths to contents, with "<folder>" for a folder. Mine.fxp is only in the
    // old version and Factory.fxp only in the new one, so a merge of the two equals neither tree.
    const Tree oldVersion{{"Fernwell.so", "old library"}, {"Presets", "<folder>"}, {"Presets/Mine.fxp", "user preset"}};
    const Bytes newPackage = buildPackage({{"Fernwell.so", "new library"}, {"Presets/Factory.fxp", "factory"}});
    const Tree newVersion{{"Fernwell.so", "new library"}, {"Presets", "<folder>"}, {"Presets/Factory.fxp", "factory"}};

    // Declared ahead of the paths because members are initialised in this order and each path is
    // built from the one before.
    TempDir scratch;
    const std::string plugins = scratch / "plugins";
    const std::string pluginFolder = plugins + "/" + kFolder;
    // These two names have to match the ones the installer uses: with any other name, the checks
    // that nothing is left there would pass without testing anything. Both are siblings of the
    // plug-in's folder, and a rename works only within one file system.
    const std::string staging = pluginFolder + ".part";
    const std::string retired = pluginFolder + ".old";
};

// The drive is pulled while the hub installs: the plug-ins folder is gone
// and its mount point is an empty folder on the system's own disk. Nothing
// may be created there.
TEST_F(UnpackSwapTest, AMissingPluginsFolderIsNeverCreated) {
    removeTree(plugins);
    ASSERT_FALSE(exists(plugins));
    for (Variant variant : kVariants) {
        InstallFailure failure;
        EXPECT_FALSE(install(variant, newPackage, failure)) << variantName(variant);
        EXPECT_EQ(failure.kind, InstallFault::cannotCreateFolder) << variantName(variant);
        EXPECT_FALSE(isDirectory(plugins)) << variantName(variant);
    }
}

TEST_F(UnpackSwapTest, ReplacesTheOldVersionWhole) {
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        putOldVersion();
        // Nothing in the new package has this path, so it can only disappear if the whole folder
        // is replaced instead of being unpacked over.
        ASSERT_TRUE(makeFolders(pluginFolder + "/Docs/Old Manual"));
        ASSERT_TRUE(writeFile(pluginFolder + "/Docs/Old Manual/readme.txt", "gone"));
        InstallFailure failure;
        ASSERT_TRUE(install(variant, newPackage, failure)) << failure;
        EXPECT_EQ(readTree(pluginFolder), newVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
        removeTree(pluginFolder);
    }
}

TEST_F(UnpackSwapTest, LeftoversOfACrashedAttemptNeverMixIn) {
    ASSERT_TRUE(makeFolders(scratch / "elsewhere"));
    ASSERT_TRUE(writeFile(scratch / "elsewhere/keep.txt", "keep"));
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        putOldVersion();
        // The stray files sit both at the top and under Presets, a folder the new package has too,
        // so staging into the leftover would show in the final tree.
        ASSERT_TRUE(makeFolders(staging + "/Presets/Stray"));
        ASSERT_TRUE(writeFile(staging + "/stray.so", "stray"));
        ASSERT_TRUE(writeFile(staging + "/Presets/Stray/x.fxp", "stray"));
        // Clearing the leftover must remove this link without following it; otherwise keep.txt,
        // outside the plug-ins folder, would be deleted.
        ASSERT_EQ(::symlink((scratch / "elsewhere").c_str(), (staging + "/Presets/linked").c_str()), 0);
        // A folder cannot be renamed onto one that is not empty, so this leftover has to go before
        // the old version can move to that name.
        ASSERT_TRUE(makeFolders(retired + "/Presets"));
        ASSERT_TRUE(writeFile(retired + "/Presets/older.fxp", "older"));
        InstallFailure failure;
        ASSERT_TRUE(install(variant, newPackage, failure)) << failure;
        EXPECT_EQ(readTree(pluginFolder), newVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
        EXPECT_EQ(readFile(scratch / "elsewhere/keep.txt"), "keep");
        removeTree(pluginFolder);
    }
}

TEST_F(UnpackSwapTest, AStagingLeftoverThatCannotBeClearedIsNeverUsed) {
    putOldVersion();
    ASSERT_TRUE(makeFolders(staging + "/Presets"));
    // A read-only drive inside the staging folder makes the leftover impossible to remove. The
    // order matters: the stray file must be written after mounting, or the mount would hide it,
    // and before the remount, which refuses writes. The staging folder is not checked afterwards,
    // since it has to remain.
    ScopedMount mount(staging + "/Presets", 65536);
    ASSERT_TRUE(mount.mounted());
    ASSERT_TRUE(writeFile(staging + "/Presets/stray.fxp", "stray"));
    ASSERT_TRUE(mount.remountReadOnly());
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        InstallFailure failure;
        EXPECT_FALSE(install(variant, newPackage, failure));
        EXPECT_EQ(failure.kind, InstallFault::cannotCreateFolder);
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(retired));
    }
}

TEST_F(UnpackSwapTest, LinksInTheOldVersionGoAsLinksAndTheirTargetsStay) {
    ASSERT_TRUE(makeFolders(scratch / "Shared Samples/Kits"));
    ASSERT_TRUE(writeFile(scratch / "Shared Samples/Kits/kick.wav", "kick"));
    // Taken before the install, to show that removing the old version unlinks both links, one to a
    // folder and one to a file, without touching what they point at.
    const Tree shared = readTree(scratch / "Shared Samples");
    putOldVersion();
    ASSERT_EQ(::symlink((scratch / "Shared Samples").c_str(), (pluginFolder + "/Samples").c_str()), 0);
    ASSERT_EQ(::symlink((scratch / "Shared Samples/Kits/kick.wav").c_str(), (pluginFolder + "/kick.wav").c_str()), 0);
    InstallFailure failure;
    ASSERT_TRUE(install(Variant::Data, newPackage, failure)) << failure;
    EXPECT_EQ(readTree(pluginFolder), newVersion);
    EXPECT_EQ(readTree(scratch / "Shared Samples"), shared);
}

TEST_F(UnpackSwapTest, ANameTakenByAFileCannotBeInstalledOver) {
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        ASSERT_TRUE(writeFile(pluginFolder, "not a folder"));
        InstallFailure failure;
        EXPECT_FALSE(install(variant, newPackage, failure));
        EXPECT_EQ(failure.kind, InstallFault::cannotInstall);
        EXPECT_EQ(readFile(pluginFolder), "not a folder");
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
    }
}

TEST_F(UnpackSwapTest, AnOldFolderThatCannotMoveIsKept) {
    // A mount point cannot be renamed.
    putOldVersion();
    // The old version is laid twice: the first call creates the folder to mount on, and the mount
    // then hides those files, so the second puts them on the mounted drive. Staging lies outside
    // this mount and can succeed, which leaves the move of the old version as the step that fails.
    ScopedMount mount(pluginFolder, 1048576);
    ASSERT_TRUE(mount.mounted());
    putOldVersion();
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        InstallFailure failure;
        EXPECT_FALSE(install(variant, newPackage, failure));
        EXPECT_EQ(failure.kind, InstallFault::cannotMoveOldVersion);
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
    }
}

TEST_F(UnpackSwapTest, AReadOnlyPluginsFolderKeepsTheOldVersion) {
    ScopedMount mount(plugins, 1048576);
    ASSERT_TRUE(mount.mounted());
    putOldVersion();
    ASSERT_TRUE(mount.remountReadOnly());
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        InstallFailure failure;
        EXPECT_FALSE(install(variant, newPackage, failure));
        EXPECT_EQ(failure.kind, InstallFault::cannotCreateFolder);
        // Reads the whole plug-ins folder, so a staging or retired folder would show here as an
        // extra entry.
        EXPECT_EQ(readTree(plugins), (Tree{{kFolder, "<folder>"},
                                           {kFolder + "/Fernwell.so", "old library"},
                                           {kFolder + "/Presets", "<folder>"},
                                           {kFolder + "/Presets/Mine.fxp", "user preset"}}));
    }
}

TEST_F(UnpackSwapTest, AFullDriveReportsDiskFullAndKeepsTheOldVersion) {
    // The drive holds 256 KiB, so the 1 MiB sample cannot fit whatever else is on it.
    ScopedMount mount(plugins, 262144);
    ASSERT_TRUE(mount.mounted());
    putOldVersion();
    const Bytes oneLargeFile =
        buildPackage({{"Fernwell.so", "new library"}, {"Samples/pad.wav", std::string(1 << 20, 'w')}});
    // Small files fit the C library's buffer, so the drive fills up when they are closed.
    std::vector<PackageFile> small;
    // The contents come to only 100 × 1000 = 100,000 bytes, less than the drive's 262,144. It is
    // the space taken per file that fills it: in blocks of 4096 bytes, 100 files need 409,600.
    for (int i = 0; i < 100; ++i) small.push_back({"Presets/p" + std::to_string(i) + ".fxp", std::string(1000, 'p')});
    const Bytes manySmallFiles = buildPackage(small);
    for (const auto& [package, variant] :
         {std::make_pair(oneLargeFile, Variant::Data), std::make_pair(oneLargeFile, Variant::File),
          std::make_pair(manySmallFiles, Variant::Data), std::make_pair(manySmallFiles, Variant::File)}) {
        SCOPED_TRACE(std::string(variantName(variant)) + (package.size() < (1 << 20) ? ", small files" : ""));
        InstallFailure failure;
        EXPECT_FALSE(install(variant, package, failure));
        EXPECT_EQ(failure.kind, InstallFault::driveFull);
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
    }
}

TEST_F(UnpackSwapTest, AMissingDownloadCannotBeRead) {
    putOldVersion();
    InstallFailure failure;
    EXPECT_FALSE(installPackageFile(scratch / "absent.dl", 100, plugins, kFolder, failure));
    EXPECT_EQ(failure.kind, InstallFault::unreadable);
    EXPECT_EQ(readTree(pluginFolder), oldVersion);
}

// Records what the drive looked like when it was called, then answers as told.
struct RecordingHook : BeforeSwap {
    RecordingHook(bool answerWith, std::string stagingFolder) : answer(answerWith), staging(std::move(stagingFolder)) {}
    // Takes its snapshots first and only then removes the staging folder, so stagedThen shows what
    // the installer had prepared even when removeStaging is set. The error text is set only on a
    // refusal.
    bool run(const std::string& pluginFolder, std::string& error) override {
        ++calls;
        seenFolder = pluginFolder;
        stagedThen = readTree(staging);
        pluginFolderThen = readTree(pluginFolder);
        retiredExistedThen = exists(pluginFolder + ".old");
        if (removeStaging) removeTree(staging);
        if (!answer) error = "presets backup failed";
        return answer;
    }
    bool answer;
    std::string staging;
    bool removeStaging = false;
    int calls = 0;
    std::string seenFolder;
    Tree stagedThen;
    Tree pluginFolderThen;
    // Starts as true so that a hook that never ran cannot satisfy the check that the retired
    // folder was gone.
    bool retiredExistedThen = true;
};

TEST_F(UnpackSwapTest, BeforeSwapRunsOnTheCompleteStagingWhileTheOldVersionIsInPlace) {
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        putOldVersion();
        // Left over from an earlier attempt; the hook must find it already cleared, not merely
        // gone once the install ends.
        ASSERT_TRUE(makeFolders(retired));
        RecordingHook hook(true, staging);
        InstallFailure failure;
        ASSERT_TRUE(install(variant, newPackage, failure, &hook)) << failure;
        EXPECT_EQ(hook.calls, 1);
        EXPECT_EQ(hook.seenFolder, pluginFolder);
        EXPECT_EQ(hook.stagedThen, newVersion);
        EXPECT_EQ(hook.pluginFolderThen, oldVersion);
        EXPECT_FALSE(hook.retiredExistedThen);
        EXPECT_EQ(readTree(pluginFolder), newVersion);
        removeTree(pluginFolder);
    }
}

TEST_F(UnpackSwapTest, BeforeSwapRefusingKeepsTheOldVersion) {
    putOldVersion();
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        RecordingHook hook(false, staging);
        InstallFailure failure;
        EXPECT_FALSE(install(variant, newPackage, failure, &hook));
        EXPECT_EQ(hook.calls, 1);
        EXPECT_EQ(failure.kind, InstallFault::refusedBeforeSwap);
        // The hook's own text has to reach the caller unchanged.
        EXPECT_EQ(failure.detail, "presets backup failed");
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(staging));
        EXPECT_FALSE(exists(retired));
    }
}

TEST_F(UnpackSwapTest, BeforeSwapIsNotCalledForAFirstInstall) {
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        // This hook would refuse, so a call to it would fail the install as well as raise the
        // count.
        RecordingHook hook(false, staging);
        InstallFailure failure;
        ASSERT_TRUE(install(variant, newPackage, failure, &hook)) << failure;
        EXPECT_EQ(hook.calls, 0);
        EXPECT_EQ(readTree(pluginFolder), newVersion);
        // Without this the second variant would find an installed version and no longer be a first
        // install.
        removeTree(pluginFolder);
    }
}

// (A failed second rename itself: DriveSyncTest, which can make it fail.)
TEST_F(UnpackSwapTest, AStagedFolderThatVanishesBeforeTheSwapKeepsTheOldVersion) {
    putOldVersion();
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        // The staged tree is synced after the hook: its absence is found
        // before the old version moves away.
        RecordingHook hook(true, staging);
        // The hook still answers yes, so the install goes on and has to discover the loss itself.
        hook.removeStaging = true;
        InstallFailure failure;
        EXPECT_FALSE(install(variant, newPackage, failure, &hook));
        // A staged tree that cannot be synced is reported under the same kind as a drive without
        // space.
        EXPECT_EQ(failure.kind, InstallFault::driveFull);
        EXPECT_EQ(readTree(pluginFolder), oldVersion);
        EXPECT_FALSE(exists(retired));
    }
}

}  // namespace
}  // namespace vesk
