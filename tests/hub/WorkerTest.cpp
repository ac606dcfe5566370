// The worker's passes: order of commands, buttons, selection, stopping.
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class WorkerTest : public HubTest {};

TEST_F(WorkerTest, InstallBeforeAcceptanceIsRefused) {
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    std::size_t mark = host.automationCount();
    press(kCheck);  // runs without acceptance, and fails: nothing listens
    ASSERT_TRUE(waitButtonsReset(mark));
    ASSERT_TRUE(waitInfo("No internet. Is the MPC on Wi-Fi?"));
    const std::string logBefore = logText();

    mark = host.automationCount();
    press(kAction);
    press(kCheck);  // dropped together with the refused install
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    EXPECT_EQ(text(kAccepted), "Not accepted yet (page INSTALL)");
    EXPECT_EQ(logText(), logBefore);
}

TEST_F(WorkerTest, OnePassServesAcceptUninstallCheckAndOneInstallInOrder) {
    startServer();
    publishManifest({});
    installOnDrive(folderOf(3), "1.0");
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    ASSERT_TRUE(selectAndWait(3));
    ASSERT_TRUE(waitText(kStatus, "Installed 1.0"));
    std::size_t mark = host.automationCount();
    press(kUninstall);  // arms
    ASSERT_TRUE(waitButtonsReset(mark));

    // Every command at once: accept, the confirming uninstall, check and two
    // install commands of which only "update all" runs.
    mark = host.automationCount();
    press(kAction);
    press(kCheck);
    press(kUpdateAll);
    press(kUninstall);
    press(kAccept);
    ASSERT_TRUE(waitButtonsReset(mark));
    std::vector<std::string> expected = {"manifest OK (2026-12-01)", "licence acceptee",
                                         "uninstalled " + folderOf(3), "manifest OK (2026-12-01)"};
    EXPECT_EQ(logMessages(), expected);
    EXPECT_TRUE(waitInfo("Nothing to install: all done."));
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(3))));
}

TEST_F(WorkerTest, TwoWritesBeforeOnePassRunOnce) {
    startServer();
    publishManifest({});
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    server->clearRequests();
    std::size_t mark = host.automationCount();
    press(kCheck);
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark));
    // Give a stray second pass the time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server->requestCount("/api/hub/manifest"), 1u);
    EXPECT_TRUE(waitInfo("Checked: everything up to date"));
    EXPECT_EQ(text(kCheckInfo), "Catalogue checked and verified");
}

TEST_F(WorkerTest, CheckAndInstallWithoutCatalogueTryTwiceAndInstallNothing) {
    acceptOnDrive();
    startServer();  // serves no manifest: every check gets 404
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitInfo(server->origin().substr(8) + " answered 404. Try again later."));
    server->clearRequests();
    std::size_t mark = host.automationCount();
    press(kCheck);
    press(kAction);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(server->requestCount("/api/hub/manifest"), 2u);
    // Texts other than "info" show their first 31 characters.
    EXPECT_EQ(text(kCheckInfo), "Check failed: see the message b");
}

TEST_F(WorkerTest, SelectingRefreshesStatusAndClosesAnOpenListOnce) {
    installOnDrive(folderOf(5), "2.1");
    openHub();
    ASSERT_TRUE(waitText(kStatus, "Not installed"));
    host.setParameter(kPluginList, 1.0f);
    ASSERT_EQ(text(kPluginList), "Open");
    std::size_t mark = host.automationCount();
    select(5);
    ASSERT_TRUE(waitText(kStatus, "Installed 2.1"));
    ASSERT_TRUE(waitText(kPluginList, "Closed"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t closings = 0;
    for (const auto& automation : host.automationsSince(mark))
        if (automation.index == kPluginList) ++closings;
    EXPECT_EQ(closings, 1u);

    // With the list closed, selecting only refreshes.
    mark = host.automationCount();
    select(0);
    ASSERT_TRUE(waitText(kStatus, "Not installed"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& automation : host.automationsSince(mark)) EXPECT_NE(automation.index, kPluginList);
}

TEST_F(WorkerTest, ClosingAnIdleHubIsQuick) {
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    auto start = std::chrono::steady_clock::now();
    host.close();
    auto took = std::chrono::steady_clock::now() - start;
    // Generous bound: an idle pass sleeps 100 ms; a hung join would never return.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(WorkerTest, TwoHubsShareTheHubFolder) {
    openHub();
    mpc::testhost::HostedPlugin second;
    std::string error;
    ASSERT_TRUE(second.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
    press(kAccept);
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    // The second hub may already read the record the first one wrote; what
    // counts is that its own command pass has ended.
    const std::size_t secondMark = second.automationCount();
    second.setParameter(kAccept, 1.0f);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] {
        for (const auto& automation : second.automationsSince(secondMark))
            if (automation.index == kUninstall && automation.value == 0.0f) return true;
        return false;
    }));
    EXPECT_EQ(second.parameterDisplay(kAccepted), "Licence agreement accepted");
    // Both wrote into the one log of the shared folder.
    std::vector<std::string> messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "licence acceptee"), 2);
    second.close();
}

}  // namespace
}  // namespace vesk::test
