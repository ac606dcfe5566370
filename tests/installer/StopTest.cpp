// A stop requested while an install, a presets copy or a write-out runs: the
// stop is asked between the pieces of each long step, and whichever ask
// first answers yes ends the work as a failure of its own kind, the staged
// version dropped and the old version whole. A stop that answers yes on its
// n-th ask walks through every point at which the work looks at it.
#include <gtest/gtest.h>

#include <atomic>

#include "base/StopSignal.h"
#include "installer/DriveSync.h"
#include "installer/InstallPackage.h"
#include "tests/installer/InstallerTestSupport.h"

namespace vesk {
namespace {

using namespace vesk::test;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, std::string>;

// Answers yes from its n-th ask on (never when n is 0), and counts the asks.
class StopAfter : public StopSignal {
public:
    explicit StopAfter(int n) : n_(n) {}
    bool requested() const override {
        const int ask = ++asks_;
        return n_ > 0 && ask >= n_;
    }
    int asks() const { return asks_; }

private:
    int n_;
    mutable std::atomic<int> asks_{0};
};

class StopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        layOldVersion();
        ASSERT_TRUE(writeFile(packagePath, package));
    }

    // The old version alone, whatever an earlier install left.
    void layOldVersion() {
        removeTree(pluginFolder);
        removeTree(pluginFolder + ".old");
        ASSERT_TRUE(makeFolders(pluginFolder + "/Presets"));
        ASSERT_TRUE(writeFile(pluginFolder + "/Fernwell.so", "old library"));
        ASSERT_TRUE(writeFile(pluginFolder + "/Presets/Mine.fxp", "user preset"));
    }

    bool install(Variant variant, const StopSignal& stop, InstallFailure& failure) {
        return variant == Variant::Data
                   ? installPackageData(package.data(), package.size(), packageFingerprint(package), plugins, kFolder,
                                        failure, nullptr, nullptr, &stop)
                   : installPackageFile(packagePath, package.size(), plugins, kFolder, failure, nullptr, &stop);
    }

    // Two large entries (several pieces each) and a small one.
    const Bytes package = buildPackage({{"Fernwell.so", std::string(5 << 20, 'n')},
                                        {"Samples/pad.wav", std::string(3 << 20, 'w')},
                                        {"Presets/Factory.fxp", "factory"}});
    const Tree oldVersion{{"Fernwell.so", "old library"}, {"Presets", "<folder>"}, {"Presets/Mine.fxp", "user preset"}};
    TempDir scratch;
    const std::string packagePath = scratch / "package.vpk";
    const std::string plugins = scratch / "plugins";
    const std::string pluginFolder = plugins + "/" + kFolder;
};

TEST_F(StopTest, EveryAskBeforeTheRenamesEndsTheInstallAndKeepsTheOldVersion) {
    for (Variant variant : kVariants) {
        SCOPED_TRACE(variantName(variant));
        layOldVersion();
        // How often an install that is never stopped asks.
        StopAfter never(0);
        InstallFailure failure;
        ASSERT_TRUE(install(variant, never, failure)) << failure;
        EXPECT_EQ(readFile(pluginFolder + "/Presets/Factory.fxp"), "factory");
        const int asks = never.asks();
        // Pieces of the two large entries, their write-out, the swap's own.
        EXPECT_GE(asks, 8);

        // Every ask up to the renames stops the install; only the removal
        // of the old version, after them, asks later (once per name in it,
        // and its rest then waits for the next start's tidying).
        int firstInstalled = 0;
        for (int n = 1; n <= asks; ++n) {
            SCOPED_TRACE("stopped at ask " + std::to_string(n));
            layOldVersion();
            StopAfter stop(n);
            InstallFailure stoppedFailure;
            const bool installed = install(variant, stop, stoppedFailure);
            if (installed && firstInstalled == 0) firstInstalled = n;
            EXPECT_EQ(installed, firstInstalled != 0) << "a stop before the renames did not stop the install";
            EXPECT_FALSE(exists(pluginFolder + ".part"));
            if (installed) {
                EXPECT_EQ(readFile(pluginFolder + "/Presets/Factory.fxp"), "factory");
                continue;
            }
            EXPECT_EQ(stoppedFailure.kind, InstallFault::stopped);
            EXPECT_EQ(stop.asks(), n) << "the install went on after the stop said yes";
            EXPECT_EQ(readTree(pluginFolder), oldVersion);
            EXPECT_FALSE(exists(pluginFolder + ".old"));
        }
        ASSERT_GT(firstInstalled, 0);
        EXPECT_LE(asks - firstInstalled + 1, static_cast<int>(oldVersion.size()) + 1);
        EXPECT_TRUE(exists(packagePath));
    }
}

TEST_F(StopTest, ACopyAndAWriteOutEndBetweenPieces) {
    const std::string big = pluginFolder + "/Presets/Big.fxp";
    ASSERT_TRUE(writeFile(big, std::string(4 << 20, 'b')));
    const std::string copy = scratch / "copy";
    {
        StopAfter never(0);
        CopyTreeReport report;
        ASSERT_TRUE(copyTree(pluginFolder, copy, report, &never));
        EXPECT_FALSE(report.stopped);
        EXPECT_GT(never.asks(), 64);  // 4 MiB in 64 KiB pieces
        removeTree(copy);
    }
    for (int n : {1, 2, 30}) {
        SCOPED_TRACE(n);
        StopAfter stop(n);
        CopyTreeReport report;
        EXPECT_FALSE(copyTree(pluginFolder, copy, report, &stop));
        EXPECT_TRUE(report.stopped);
        EXPECT_EQ(stop.asks(), n);  // nothing more is done once it has said yes
        removeTree(copy);
    }

    StopAfter never(0);
    EXPECT_EQ(writeOutTree(pluginFolder, &never), SyncOutcome::synced);
    EXPECT_GE(never.asks(), 3);
    StopAfter second(2);
    EXPECT_EQ(writeOutTree(pluginFolder, &second), SyncOutcome::stopped);
    EXPECT_EQ(writeOutTree(scratch / "missing", nullptr), SyncOutcome::failed);
}

}  // namespace
}  // namespace vesk
