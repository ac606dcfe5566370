// "Update all": every plug-in that needs it, smallest package first, each
// with its share of the progress bar; failures counted; closing the hub ends
// the batch after the plug-in being installed.
#include <algorithm>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class InstallAllTest : public HubTest {
protected:
    static std::string path(int row) { return "/pkg/r" + std::to_string(row); }

    PublishedPackage publishRow(int row, std::uint64_t size) {
        return publishBytes(path(row), packageOfSize(size, "1.0"));
    }

    std::vector<std::string> installedLog() {
        std::vector<std::string> installs;
        for (const std::string& message : logMessages())
            if (message.rfind("installed ", 0) == 0) installs.push_back(message);
        return installs;
    }
};

TEST_F(InstallAllTest, SmallestFirstEachWithItsShareOfTheBar) {
    acceptOnDrive();
    startServer();
    // 300, 100 and 100 bytes at rows 7, 9 and 2: row 9 starts when a fifth is done.
    publishManifest({pluginLine(knownPlugins[7].id, "1.0", folderOf(7), publishRow(7, 300)),
                     pluginLine(knownPlugins[9].id, "1.0", folderOf(9), publishRow(9, 100)),
                     pluginLine(knownPlugins[2].id, "1.0", folderOf(2), publishRow(2, 100))});
    ServerAnswer slow;
    slow.delaySeconds = 2;
    server->setAnswer(path(9), slow);
    openHub();
    ASSERT_TRUE(waitText(kSummary, "3 to install"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    server->clearRequests();

    std::size_t mark = host.automationCount();
    press(kUpdateAll);
    // While row 9 downloads.
    ASSERT_TRUE(waitText(kRestart, "Plugin 2 of 3: " + name(9)));
    EXPECT_NEAR(host.getParameter(kProgress), 0.2f, 1e-6f);
    EXPECT_TRUE(waitInfo("Downloading " + name(9) + " (1 MB)..."));
    ASSERT_TRUE(waitButtonsReset(mark));

    EXPECT_TRUE(waitInfo("3 plugin(s) installed."));
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_FLOAT_EQ(host.getParameter(kProgress), 1.0f);
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{path(2), path(9), path(7)}));
    EXPECT_EQ(installedLog(),
              (std::vector<std::string>{"installed " + name(2) + " 1.0", "installed " + name(9) + " 1.0",
                                        "installed " + name(7) + " 1.0"}));
    for (int row : {2, 7, 9}) EXPECT_EQ(text(kFirstState + row), "Installed") << row;
    EXPECT_EQ(text(kSummary), "all installed");

    // Again, with nothing left to do: the restart request and the bar stay as they were.
    server->clearRequests();
    mark = host.automationCount();
    press(kUpdateAll);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_TRUE(waitInfo("Nothing to install: all done."));
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_FLOAT_EQ(host.getParameter(kProgress), 1.0f);
    for (const auto& automation : host.automationsSince(mark)) {
        EXPECT_NE(automation.index, kRestart);
        EXPECT_NE(automation.index, kProgress);
    }
    EXPECT_TRUE(packageRequests().empty());
}

TEST_F(InstallAllTest, FailuresAreCountedAndRetried) {
    acceptOnDrive();
    startServer();
    // The catalogue names packages that are not there yet.
    std::vector<std::vector<std::string>> lines;
    const std::vector<std::uint8_t> package = packageOfSize(150, "1.0");
    for (int row : {11, 12, 13}) {
        PublishedPackage missing{path(row), package.size(), packageFingerprint(package)};
        lines.push_back(pluginLine(knownPlugins[row].id, "1.0", folderOf(row), missing));
    }
    publishManifest(lines);
    openHub();
    ASSERT_TRUE(waitText(kSummary, "3 to install"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));

    std::size_t mark = host.automationCount();
    installAllRows(30000);
    EXPECT_TRUE(waitInfo("0 installed, 3 failed. Touch INSTALL MY PLUGINS to retry."));
    EXPECT_EQ(text(kRestart), "");
    // The batch line was on show before it was cleared.
    const std::vector<mpc::testhost::Automation> automations = host.automationsSince(mark);
    EXPECT_GE(std::count_if(automations.begin(), automations.end(),
                            [](const mpc::testhost::Automation& a) { return a.index == kRestart; }),
              4);
    const std::vector<std::string> messages = logMessages();
    for (int row : {11, 12, 13}) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), "download " + name(row) + ": 404 "), messages.end())
            << row;
        EXPECT_FALSE(fileExists(pluginFolder(folderOf(row))));
    }
    EXPECT_EQ(text(kSummary), "3 to install");

    // Once the packages are there, the same button installs what still needs it.
    for (int row : {11, 12, 13}) publishBytes(path(row), package);
    installAllRows(30000);
    EXPECT_TRUE(waitInfo("3 plugin(s) installed."));
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_EQ(text(kSummary), "all installed");
}

// Closing stops the current plug-in's transfer (it fails like any other
// download) and no later plug-in is started.
TEST_F(InstallAllTest, ClosingTheHubStopsTheCurrentPluginAndEndsTheBatch) {
    acceptOnDrive();
    startServer();
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), publishRow(0, 100)),
                     pluginLine(knownPlugins[1].id, "1.0", folderOf(1), publishRow(1, 200)),
                     pluginLine(knownPlugins[2].id, "1.0", folderOf(2), publishRow(2, 300))});
    ServerAnswer slow;
    slow.delaySeconds = 3600;
    server->setAnswer(path(0), slow);
    openHub();
    ASSERT_TRUE(waitText(kSummary, "3 to install"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    server->clearRequests();

    press(kUpdateAll);
    ASSERT_TRUE(waitText(kRestart, "Plugin 1 of 3: " + name(0)));
    host.close();  // stops the transfer and waits for the worker

    for (const std::string& request : packageRequests()) EXPECT_EQ(request, path(0));
    EXPECT_TRUE(installedLog().empty());
    const std::vector<std::string> messages = logMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "download " + name(0) + ": 0 transfer stopped");
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(0))));
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(1))));
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(2))));
    EXPECT_TRUE(installLeftovers().empty());
}

}  // namespace
}  // namespace vesk::test
