// Closing the hub while an install or an uninstall works on a drive as slow
// as an SD card (tests/support/SlowDrive.h), the hub loaded from its folder
// on that drive. In every phase the close returns within half a second,
// although the phase itself has seconds of work left; the old version stays
// whole (or, once the swap's renames are done, the new one is in place), no
// partial presets backup stays, and the next start leaves no staging, retired
// or half-removed folder behind.
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "tests/hub/HubFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SlowDrive.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

constexpr int kRow = 3;
// At 20 MB/s, some two seconds of the drive's work: whatever point of a
// phase the close meets, more than the bound is left of it.
constexpr std::uint64_t kLarge = 40ull * 1048576;
constexpr int kPresetFiles = 10;
constexpr int kManyFiles = 4000;

enum class Phase { download, unpack, presetsBackup, sync, swap, uninstallBackup, uninstallRemoval };

struct PhaseCase {
    Phase phase;
    const char* name;
    // small: writes wait for the drive; large: writes are quick and syncs wait.
    SlowDrive::Cache cache;
};

const PhaseCase kPhases[] = {
    {Phase::download, "Download", SlowDrive::Cache::large},
    {Phase::unpack, "Unpack", SlowDrive::Cache::small},
    {Phase::presetsBackup, "PresetsBackup", SlowDrive::Cache::small},
    {Phase::sync, "Sync", SlowDrive::Cache::large},
    {Phase::swap, "Swap", SlowDrive::Cache::small},
    {Phase::uninstallBackup, "UninstallBackup", SlowDrive::Cache::small},
    {Phase::uninstallRemoval, "UninstallRemoval", SlowDrive::Cache::small},
};

void PrintTo(const PhaseCase& phase, std::ostream* out) { *out << phase.name; }

double seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Looks every millisecond: some phases are short on a fast machine.
bool waitFor(const std::function<bool()>& condition, double limit) {
    const double end = seconds() + limit;
    while (!condition()) {
        if (seconds() > end) return false;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::uint64_t sizeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

class CloseOnSlowDriveTest : public HubTest, public ::testing::WithParamInterface<PhaseCase> {
protected:
    void SetUp() override {
        HubTest::SetUp();
        if (HasFatalFailure()) return;
        if (!SlowDrive::available()) GTEST_SKIP() << "the slow drive's helper was not built (libfuse3-dev)";
        slow = std::make_unique<SlowDrive>(GetParam().cache);
        ASSERT_TRUE(slow->ready()) << slow->error();
        useDriveAt(slow->path());
        if (HasFatalFailure()) return;
        // The hub as the MPC loads it: its library in its folder on the drive.
        library = hubFolder + "/vesk_hub.so";
        std::string bytes;
        ASSERT_TRUE(readFile(VESK_HUB_TESTING_LIBRARY, bytes));
        ASSERT_TRUE(writeFile(slow->behind(library), bytes));
        acceptOnDrive();
    }

    void TearDown() override {
        HubTest::TearDown();
        slow.reset();
    }

    // The old version 1.0, laid behind the drive: a library, and presets of
    // presetBytes in all (none: no presets folder), and extraFiles small files.
    void layOldVersion(std::uint64_t presetBytes, int extraFiles) {
        const std::string folder = slow->behind(pluginFolder(folderOf(kRow)));
        ASSERT_TRUE(makeFolders(folder));
        ASSERT_TRUE(writeFile(folder + "/plugin.json", "{\"version\": \"1.0\"}\n"));
        ASSERT_TRUE(writeFile(folder + "/Old Module.so", "old binary"));
        if (presetBytes > 0) {
            ASSERT_TRUE(makeFolders(folder + "/Presets"));
            const std::string preset(static_cast<std::size_t>(presetBytes / kPresetFiles), 'p');
            for (int i = 0; i < kPresetFiles; ++i)
                ASSERT_TRUE(writeFile(folder + "/Presets/Bank " + std::to_string(i) + ".preset", preset));
        }
        if (extraFiles > 0) {
            ASSERT_TRUE(makeFolders(folder + "/Samples"));
            for (int i = 0; i < extraFiles; ++i)
                ASSERT_TRUE(writeFile(folder + "/Samples/" + std::to_string(i) + ".wav", "sample"));
        }
    }

    // What the old version holds, read through the drive.
    bool oldVersionWhole(std::uint64_t presetBytes, int extraFiles) {
        const std::string folder = pluginFolder(folderOf(kRow));
        if (readFile(folder + "/plugin.json") != "{\"version\": \"1.0\"}\n") return false;
        if (readFile(folder + "/Old Module.so") != "old binary") return false;
        for (int i = 0; presetBytes > 0 && i < kPresetFiles; ++i)
            if (sizeOf(folder + "/Presets/Bank " + std::to_string(i) + ".preset") != presetBytes / kPresetFiles)
                return false;
        for (int i = 0; i < extraFiles; i += 97)
            if (!exists(folder + "/Samples/" + std::to_string(i) + ".wav")) return false;
        return true;
    }

    void publish(std::uint64_t size, bool chunked) {
        startServer();
        const std::vector<std::uint8_t> bytes = packageOfSize(size, "1.1");
        const PublishedPackage package =
            chunked ? publishChunkedPackage("/pkg/slow/", bytes) : publishBytes("/pkg/slow", bytes);
        publishManifest({pluginLine(knownPlugins[kRow].id, "1.1", folderOf(kRow), package)});
    }

    void openFromDrive() {
        std::string error;
        ASSERT_TRUE(host.open(library, error)) << error;
        ASSERT_EQ(host.parameterCount(), kParameterCount);
    }

    // Closes the hub and answers how long the close took, in seconds.
    double timedClose() {
        const double start = seconds();
        host.close();
        return seconds() - start;
    }

    // The bound holds natively; under the emulator or a sanitizer the hub's
    // own steps are several times slower (the drive is not), so the bound
    // is wider there and still below what the phase had left.
    static double bound() { return runsSlowed() ? 1.5 : 0.5; }

    // Starts the hub again (as the MPC does at its next start) and waits
    // until its start-up tidying has removed what the close left.
    ::testing::AssertionResult nextStartLeavesNothing() {
        host.unload();
        std::string error;
        if (!host.open(library, error)) return ::testing::AssertionFailure() << error;
        const auto leftovers = [this] {
            std::vector<std::string> left;
            for (const std::string& name : folderNames(pluginsFolder))
                for (const char* ending : {".part", ".old", ".removing"}) {
                    const std::string suffix = ending;
                    if (name.size() > suffix.size() &&
                        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                        left.push_back(name);
                }
            return left;
        };
        if (!waitFor([&] { return leftovers().empty(); }, 30))
            return ::testing::AssertionFailure() << "left after the next start: " << leftovers().front();
        return ::testing::AssertionSuccess();
    }

    void touchUninstallTwice() {
        ASSERT_TRUE(selectAndWait(kRow));
        press(kUninstall);
        ASSERT_TRUE(waitInfo("Touch UNINSTALL again within 10 s to remove " + name(kRow) + "."));
        press(kUninstall);
    }

    std::unique_ptr<SlowDrive> slow;
    std::string library;
};

TEST_P(CloseOnSlowDriveTest, TheCloseIsBoundedAndKeepsTheDriveWhole) {
    const Phase phase = GetParam().phase;
    const std::string folder = pluginFolder(folderOf(kRow));
    const std::string staging = folder + ".part";
    const std::string retired = folder + ".old";
    const std::string aside = folder + ".removing";
    const bool uninstalling = phase == Phase::uninstallBackup || phase == Phase::uninstallRemoval;
    const bool withPresets = phase == Phase::presetsBackup || phase == Phase::uninstallBackup;
    const std::uint64_t presetBytes = withPresets ? kLarge : 0;
    const int extraFiles = phase == Phase::swap || phase == Phase::uninstallRemoval ? kManyFiles : 0;
    layOldVersion(presetBytes, extraFiles);
    const bool largePackage = phase == Phase::download || phase == Phase::unpack || phase == Phase::sync;
    publish(largePackage ? (phase == Phase::download ? 3 * kChunk : kLarge) : 4096, phase == Phase::download);
    openFromDrive();
    ASSERT_TRUE(waitText(kFirstState + kRow, "Update"));

    if (uninstalling) {
        touchUninstallTwice();
    } else {
        ASSERT_TRUE(selectAndWait(kRow));
        press(kAction);
    }
    // Waits until the phase is surely under way.
    std::function<bool()> under;
    switch (phase) {
        case Phase::download: under = [&] { return sizeOf(folder + ".dl") > 0; }; break;
        case Phase::unpack: under = [&] { return sizeOf(staging + "/filler") > 1048576; }; break;
        case Phase::sync:
            // Written whole into the cache: syncing it is what is left.
            under = [&] { return sizeOf(staging + "/filler") + 256 >= kLarge; };
            break;
        case Phase::presetsBackup:
        case Phase::uninstallBackup:
            under = [&] {
                const std::vector<std::string> backups = folderNames(presetsBackupRoot());
                return !backups.empty() && sizeOf(presetsBackupRoot() + "/" + backups[0] + "/Bank 0.preset") > 0;
            };
            break;
        case Phase::swap: under = [&] { return exists(retired); }; break;
        case Phase::uninstallRemoval: under = [&] { return exists(aside); }; break;
    }
    ASSERT_TRUE(waitFor(under, 60)) << "the phase never began; info: " << infoMessage();
    const double took = timedClose();
    EXPECT_LT(took, bound()) << "the close waited " << took << " s";

    // What the close leaves, before any start-up tidying.
    EXPECT_FALSE(exists(staging));
    EXPECT_FALSE(exists(presetsBackupRoot())) << "a partial presets backup stayed";
    switch (phase) {
        case Phase::swap:
            // The renames were done: the new version is whole in place.
            EXPECT_EQ(readFile(folder + "/plugin.json"), "{\"version\": \"1.1\"}\n");
            EXPECT_EQ(sizeOf(folder + "/filler") > 0, true);
            EXPECT_FALSE(exists(folder + "/Old Module.so"));
            break;
        case Phase::uninstallRemoval:
            // Gone from under its own name at once; what is left is aside.
            EXPECT_FALSE(exists(folder));
            break;
        default:
            EXPECT_TRUE(oldVersionWhole(presetBytes, extraFiles)) << "the old version was not kept whole";
            EXPECT_FALSE(exists(retired));
            EXPECT_FALSE(exists(aside));
            break;
    }
    // The install says it did not finish.
    if (!uninstalling && phase != Phase::swap) {
        const std::string failed =
            phase == Phase::download ? "download " + name(kRow) + " part " : "install " + name(kRow) + ": ";
        EXPECT_NE(logText().find(failed), std::string::npos) << logText();
    }

    EXPECT_TRUE(nextStartLeavesNothing());
    EXPECT_FALSE(exists(presetsBackupRoot()));
    if (phase == Phase::uninstallRemoval) {
        EXPECT_FALSE(exists(aside));
    } else if (phase != Phase::swap) {
        EXPECT_TRUE(oldVersionWhole(presetBytes, extraFiles));
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, CloseOnSlowDriveTest, ::testing::ValuesIn(kPhases),
                         [](const ::testing::TestParamInfo<PhaseCase>& param) { return param.param.name; });

}  // namespace
}  // namespace vesk::test
