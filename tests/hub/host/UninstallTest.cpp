// "Uninstall": a first touch arms, a second within 10 seconds removes the
// selected plug-in after copying its presets to a dated backup at the drive's
// root. The 10 seconds pass on the hub's clock, moved through the clock offset.
#include <sys/mount.h>
#include <unistd.h>

#include <ctime>

#include "tests/hub/HubFixture.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class UninstallTest : public HubTest {
protected:
    // Where a test has no server the start-up's check fails after its
    // tries, which are not what these tests look at.
    void SetUp() override {
        HubTest::SetUp();
        shortenRetryPauses();
    }

    std::string arming(int row) const { return "Touch UNINSTALL again within 10 s to remove " + name(row) + "."; }

    // Selects the row and touches "uninstall" once; waits for the end of the pass.
    void touchUninstall(int row) {
        ASSERT_TRUE(selectAndWait(row));
        std::size_t mark = host.automationCount();
        press(kUninstall);
        ASSERT_TRUE(waitButtonsReset(mark));
    }

    void layPlugin(int row) {
        installOnDrive(folderOf(row), "1.0");
        ASSERT_TRUE(writeFile(pluginFolder(folderOf(row)) + "/module.so", "code"));
    }
};

TEST_F(UninstallTest, SecondTouchWithinTenSecondsRemovesAfterBackingUpPresets) {
    layPlugin(3);
    const std::string folder = pluginFolder(folderOf(3));
    ASSERT_TRUE(makeFolders(folder + "/Presets/Bank B"));
    ASSERT_TRUE(writeFile(folder + "/Presets/Glass.preset", "glass"));
    ASSERT_TRUE(writeFile(folder + "/Presets/Bank B/Dust.preset", "dust"));
    openHub();  // no catalogue: the default folder name is used
    ASSERT_TRUE(selectAndWait(3));
    ASSERT_TRUE(waitText(kStatus, "Installed 1.0"));

    touchUninstall(3);
    EXPECT_TRUE(waitInfo(arming(3)));
    EXPECT_TRUE(fileExists(folder + "/module.so"));
    EXPECT_FALSE(fileExists(presetsBackupRoot()));

    // 11 seconds later the touch only arms again ...
    setClockOffset(11);
    touchUninstall(3);
    EXPECT_TRUE(waitInfo(arming(3)));
    EXPECT_TRUE(fileExists(folder + "/module.so"));
    EXPECT_EQ(text(kRestart), "");

    // ... and 8 seconds after that one, it confirms.
    setClockOffset(19);
    const std::time_t before = std::time(nullptr);
    touchUninstall(3);
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(waitInfo(name(3) + " removed."));
    EXPECT_EQ(lastLogMessage(), "uninstalled " + folderOf(3));
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_FALSE(fileExists(folder));
    EXPECT_EQ(text(kStatus), "Not installed");
    EXPECT_EQ(text(kFirstState + 3), "To install");

    const std::string backup = findPresetsBackup(name(3), before, after);
    ASSERT_FALSE(backup.empty()) << "no presets backup under " << presetsBackupRoot();
    EXPECT_EQ(folderNames(backup), (std::vector<std::string>{"Bank B", "Glass.preset"}));
    EXPECT_EQ(readFile(backup + "/Glass.preset"), "glass");
    EXPECT_EQ(readFile(backup + "/Bank B/Dust.preset"), "dust");

    // Gone now: a further touch says so.
    touchUninstall(3);
    EXPECT_TRUE(waitInfo(name(3) + " is not installed."));
}

TEST_F(UninstallTest, TouchOnAnotherRowArmsThatRowInstead) {
    layPlugin(3);
    layPlugin(4);
    layPlugin(5);
    openHub();
    ASSERT_TRUE(waitText(kFirstState + 5, "Installed"));

    touchUninstall(3);
    EXPECT_TRUE(waitInfo(arming(3)));
    touchUninstall(4);
    EXPECT_TRUE(waitInfo(arming(4)));
    touchUninstall(3);  // 3 is no longer armed
    EXPECT_TRUE(waitInfo(arming(3)));
    EXPECT_TRUE(fileExists(pluginFolder(folderOf(3))));
    EXPECT_TRUE(fileExists(pluginFolder(folderOf(4))));

    // A touch on a row that is not installed disarms.
    touchUninstall(6);
    EXPECT_TRUE(waitInfo(name(6) + " is not installed."));
    touchUninstall(3);
    EXPECT_TRUE(waitInfo(arming(3)));

    touchUninstall(3);
    EXPECT_TRUE(waitInfo(name(3) + " removed."));
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(3))));
    EXPECT_TRUE(fileExists(pluginFolder(folderOf(4)) + "/module.so"));
    EXPECT_TRUE(fileExists(pluginFolder(folderOf(5)) + "/module.so"));
    // Without presets no backup is made, and no backup folder appears.
    EXPECT_FALSE(fileExists(presetsBackupRoot()));
}

TEST_F(UninstallTest, FoldersThatAreNotPluginFoldersAreRefused) {
    layPlugin(3);
    // The catalogue gives row 5 a folder without the maker's prefix, and row 6
    // the hub's own folder.
    const std::string foreign = "Other Maker - Thing";
    ASSERT_TRUE(makeFolders(pluginFolder(foreign)));
    ASSERT_TRUE(writeFile(pluginFolder(foreign) + "/plugin.json", "{\"version\": \"1.0\"}\n"));
    startServer();
    PublishedPackage none{"-", 0, "-"};
    publishManifest({pluginLine(knownPlugins[5].id, "1.0", foreign, none),
                     pluginLine(knownPlugins[6].id, "1.0", "Studio Vesk - VST - Vesk Hub", none)});
    openHub();
    ASSERT_TRUE(waitText(kFirstState + 6, "Installed"));  // it reads the hub's own plugin.json

    touchUninstall(3);
    EXPECT_TRUE(waitInfo(arming(3)));
    for (int row : {5, 6}) {
        SCOPED_TRACE(row);
        touchUninstall(row);
        EXPECT_TRUE(waitInfo("This folder cannot be removed."));
        touchUninstall(row);
        EXPECT_TRUE(waitInfo("This folder cannot be removed."));
    }
    EXPECT_TRUE(fileExists(pluginFolder(foreign) + "/plugin.json"));
    EXPECT_TRUE(fileExists(hubFolder + "/plugin.json"));
    EXPECT_FALSE(fileExists(presetsBackupRoot()));

    // The refusals left row 3 armed: this touch confirms.
    touchUninstall(3);
    EXPECT_TRUE(waitInfo(name(3) + " removed."));
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(3))));
}

TEST_F(UninstallTest, PresetsThatCannotBeCopiedBlockTheRemoval) {
    // Row 3: a preset that cannot be read (a read error at once) beside one
    // that links to nothing. Row 4: a link in the presets to the plug-in
    // folder that holds them, which a copy would follow without end.
    layPlugin(3);
    ASSERT_TRUE(makeFolders(pluginFolder(folderOf(3)) + "/Presets"));
    ASSERT_TRUE(writeFile(pluginFolder(folderOf(3)) + "/Presets/A.preset", "a"));
    ASSERT_EQ(symlink("/nonexistent/vesk-preset", (pluginFolder(folderOf(3)) + "/Presets/Lost.preset").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/mem", (pluginFolder(folderOf(3)) + "/Presets/Broken.preset").c_str()), 0);
    layPlugin(4);
    ASSERT_TRUE(makeFolders(pluginFolder(folderOf(4)) + "/Presets"));
    ASSERT_EQ(symlink("..", (pluginFolder(folderOf(4)) + "/Presets/up").c_str()), 0);
    openHub();
    ASSERT_TRUE(waitText(kFirstState + 4, "Installed"));

    const struct {
        int row;
        std::string culprit;
    } cases[] = {{3, "/Presets/Broken.preset"}, {4, "/Presets/up/Presets"}};  // where the loop closes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        touchUninstall(c.row);
        EXPECT_TRUE(waitInfo(arming(c.row)));
        touchUninstall(c.row);
        EXPECT_TRUE(waitInfo("Could not back up the presets. Nothing removed."));
        const std::vector<std::string> messages = logMessages();
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages.back(), "uninstall " + folderOf(c.row) + ": backup failed");
        // The log names what could not be copied, and the partial copy is gone.
        EXPECT_EQ(messages[messages.size() - 3],
                  "presets backup: cannot copy " + pluginFolder(folderOf(c.row)) + c.culprit);
        EXPECT_EQ(messages[messages.size() - 2].rfind(
                      "presets backup: partial copy removed " + presetsBackupRoot() + "/" + name(c.row) + " ", 0),
                  0u)
            << messages[messages.size() - 2];
        EXPECT_FALSE(fileExists(presetsBackupRoot()));
        EXPECT_EQ(folderNames(pluginFolder(folderOf(c.row))),
                  (std::vector<std::string>{"Presets", "module.so", "plugin.json"}));
        EXPECT_EQ(text(kFirstState + c.row), "Installed");
        EXPECT_EQ(text(kRestart), "");
    }
    EXPECT_EQ(folderNames(pluginFolder(folderOf(3)) + "/Presets"),
              (std::vector<std::string>{"A.preset", "Broken.preset", "Lost.preset"}));
    EXPECT_EQ(folderNames(pluginFolder(folderOf(4)) + "/Presets"), std::vector<std::string>{"up"});
}

TEST_F(UninstallTest, APresetLinkingToNothingIsBackedUpAsTheLink) {
    layPlugin(3);
    const std::string folder = pluginFolder(folderOf(3));
    ASSERT_TRUE(makeFolders(folder + "/Presets"));
    ASSERT_TRUE(writeFile(folder + "/Presets/A.preset", "a"));
    ASSERT_EQ(symlink("/nonexistent/vesk-preset", (folder + "/Presets/Lost.preset").c_str()), 0);
    openHub();
    ASSERT_TRUE(waitText(kFirstState + 3, "Installed"));

    touchUninstall(3);
    EXPECT_TRUE(waitInfo(arming(3)));
    touchUninstall(3);
    EXPECT_TRUE(waitInfo(name(3) + " removed."));
    EXPECT_FALSE(fileExists(folder));
    const std::vector<std::string> backups = folderNames(presetsBackupRoot());
    ASSERT_EQ(backups.size(), 1u);
    const std::string backup = presetsBackupRoot() + "/" + backups[0];
    EXPECT_EQ(readFile(backup + "/A.preset"), "a");
    char target[256] = {};
    ASSERT_GT(readlink((backup + "/Lost.preset").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/nonexistent/vesk-preset");
}

// The folder leaves its own name in one rename before anything in it is
// removed: whatever cuts the removal short (here a part of it that cannot be
// removed), no half plug-in stays under the name the MPC loads it by, and
// the next start removes what was left aside.
TEST_F(UninstallTest, TheFolderIsRenamedAsideBeforeItIsRemoved) {
    layPlugin(3);
    const std::string folder = pluginFolder(folderOf(3));
    const std::string aside = folder + ".removing";
    ASSERT_TRUE(makeFolders(folder + "/Locked"));
    auto locked = std::make_unique<ScopedMount>(folder + "/Locked", 65536);
    ASSERT_TRUE(locked->mounted()) << locked->error();
    ASSERT_TRUE(writeFile(folder + "/Locked/kept.bin", "cannot go"));
    ASSERT_TRUE(locked->remountReadOnly());
    openHub();
    ASSERT_TRUE(waitText(kFirstState + 3, "Installed"));

    touchUninstall(3);
    EXPECT_TRUE(waitInfo(arming(3)));
    touchUninstall(3);
    EXPECT_TRUE(waitInfo(name(3) + ": could not remove everything."));
    EXPECT_EQ(lastLogMessage(), "uninstall " + folderOf(3) + ": incomplete");
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_FALSE(fileExists(folder));
    EXPECT_EQ(text(kFirstState + 3), "To install");
    EXPECT_EQ(folderNames(aside), std::vector<std::string>{"Locked"});
    EXPECT_EQ(readFile(aside + "/Locked/kept.bin"), "cannot go");

    // The next start, once the rest can go, removes it.
    host.close();
    host.unload();
    // The mount went aside with its folder.
    ASSERT_EQ(::umount2((aside + "/Locked").c_str(), MNT_DETACH), 0);
    locked.reset();
    std::string error;
    ASSERT_TRUE(host.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
    // The log line follows the removal.
    EXPECT_TRUE(mpc::testhost::HostedPlugin::waitUntil(
        [&] { return logHas("removed leftover " + folderOf(3) + ".removing"); }, std::chrono::seconds(20)));
    EXPECT_FALSE(fileExists(aside));
}

// Start-up removes the folders installs and uninstalls work in beside a
// plug-in folder when one was cut short, but never an old version that is
// the only copy left, nor anything that is not a plug-in's; beside the hub's
// own folder only what its own update leaves.
TEST_F(UninstallTest, StartUpRemovesTheFoldersCutInstallsAndUninstallsLeft) {
    const auto lay = [this](const std::string& name) {
        ASSERT_TRUE(makeFolders(pluginFolder(name) + "/Presets"));
        ASSERT_TRUE(writeFile(pluginFolder(name) + "/Presets/a.preset", "a"));
    };
    layPlugin(2);
    const struct {
        std::string name;
        bool goes;
    } cases[] = {
        {folderOf(1) + ".removing", true},
        {folderOf(1) + ".part", true},
        {folderOf(2) + ".old", true},   // beside its plug-in folder: a leftover
        {folderOf(4) + ".old", false},  // its plug-in folder is missing: the only copy
        {"Other Maker Tool.removing", false},
        {"Studio Vesk - VST - Vesk Hub.removing", false},  // no uninstall removes the hub
        {"Studio Vesk - VST - Vesk Hub.part", true},       // settled as the hub's own update's
    };
    for (const auto& c : cases) lay(c.name);
    openHub();
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil(
        [&] { return logText().find("manifest") != std::string::npos || !text(kCheckInfo).empty(); },
        std::chrono::seconds(60)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExists(pluginFolder(c.name)), !c.goes);
        EXPECT_EQ(logHas("removed leftover " + c.name), c.goes);
    }
    EXPECT_TRUE(fileExists(pluginFolder(folderOf(2)) + "/module.so"));
}

}  // namespace
}  // namespace vesk::test
