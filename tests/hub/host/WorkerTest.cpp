// The worker's passes: order of commands, buttons, selection, stopping.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class WorkerTest : public HubTest {};

TEST_F(WorkerTest, InstallBeforeAcceptanceIsRefused) {
    shortenRetryPauses();
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    std::size_t mark = host.automationCount();
    press(kCheck);  // runs without acceptance, and fails: nothing listens
    ASSERT_TRUE(waitButtonsReset(mark));
    ASSERT_TRUE(waitInfo("127.0.0.1:1 not reachable. Try again later."));
    const std::string logBefore = logText();

    mark = host.automationCount();
    pressTogether({kAction, kCheck});  // the check is dropped together with the refused install
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    EXPECT_EQ(text(kAccepted), "Not accepted yet (page INSTALL)");
    EXPECT_EQ(logText(), logBefore);
}

TEST_F(WorkerTest, OnePassServesAcceptUninstallCheckAndOneInstallInOrderTheNextPassTheOther) {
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
    // install commands, of which "update all" runs in this pass and "action"
    // in the next.
    mark = host.automationCount();
    pressTogether({kAction, kCheck, kUpdateAll, kUninstall, kAccept});
    ASSERT_TRUE(waitButtonsReset(mark));
    std::vector<std::string> expected = {catalogueTaken("2026-12-01"), "licence acceptee", "uninstalled " + folderOf(3),
                                         catalogueTaken("2026-12-01")};
    EXPECT_EQ(logMessages(), expected);
    // The empty catalogue offers the selected plug-in no more: "action" says
    // so over "update all"'s "Nothing to install: all done.".
    EXPECT_TRUE(waitInfo(name(3) + " is not available yet."));
    EXPECT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(logMessages(), expected);
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(3))));
}

TEST_F(WorkerTest, TwoWritesBeforeOnePassRunOnce) {
    startServer();
    publishManifest({});
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    server->clearRequests();
    std::size_t mark = host.automationCount();
    pressTogether({kCheck, kCheck});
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
    ASSERT_TRUE(waitStartUpCheck());
    ASSERT_TRUE(waitInfo(server->origin().substr(8) + " answered 404. Try again later."));
    server->clearRequests();
    std::size_t mark = host.automationCount();
    pressTogether({kCheck, kAction});
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(server->requestCount("/api/hub/manifest"), 2u);
    // Texts other than "info" show their first 31 characters.
    EXPECT_EQ(text(kCheckInfo), "Check failed: see the message b");
}

// Two install commands when no catalogue can be had: the first one's check
// fails, and both are dropped with it rather than left for the next pass,
// which would check again and again.
TEST_F(WorkerTest, InstallCommandsWithoutCatalogueAreDroppedTogether) {
    acceptOnDrive();
    startServer();  // serves no manifest: every check gets 404
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();
    const std::size_t mark = host.automationCount();
    pressTogether({kAction, kUpdateAll, kUpdateHub});
    ASSERT_TRUE(waitButtonsReset(mark));
    // Give a stray second pass the time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server->requestCount("/api/hub/manifest"), 1u);
    // One command pass: the buttons were put back once.
    std::size_t passes = 0;
    for (const auto& automation : host.automationsSince(mark))
        passes += automation.index == kUninstall && automation.value == 0.0f ? 1 : 0;
    EXPECT_EQ(passes, 1u);
    EXPECT_TRUE(waitInfo(server->origin().substr(8) + " answered 404. Try again later."));
}

TEST_F(WorkerTest, SelectingRefreshesStatusAndClosesAnOpenListOnce) {
    shortenRetryPauses();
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

// With the server down the start-up check retries for its whole budget; an
// uninstall touched meanwhile is served at once, both touches, its prompt is
// not written over, and the check's outcome follows it.
TEST_F(WorkerTest, UninstallDuringTheStartUpCheckIsServedAtOnce) {
    setenv("VESK_TEST_RETRY_DIVISOR", "4", 1);  // the check's 15 s in about 4 s
    installOnDrive(folderOf(0), "1.0");
    openHub();
    const auto checkEnded = [&] {
        for (const std::string& message : logMessages())
            if (message.rfind("manifest: ", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(waitText(kStatus, "Installed 1.0"));
    std::size_t mark = host.automationCount();
    press(kUninstall);  // arms
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_FALSE(checkEnded()) << logText();
    const std::string prompt = "Touch UNINSTALL again within 10 s to remove " + name(0) + ".";
    EXPECT_EQ(infoMessage(), prompt);
    // The prompt stands while it waits for the second touch.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(infoMessage(), prompt);

    mark = host.automationCount();
    press(kUninstall);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(0))));
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil(checkEnded, std::chrono::seconds(30))) << logText();
    const std::vector<std::string> messages = logMessages();
    const auto uninstalled = std::find(messages.begin(), messages.end(), "uninstalled " + folderOf(0));
    const auto checked = std::find_if(messages.begin(), messages.end(),
                                      [](const std::string& m) { return m.rfind("manifest: ", 0) == 0; });
    EXPECT_LT(uninstalled - messages.begin(), checked - messages.begin()) << logText();
}

TEST_F(WorkerTest, ClosingAnIdleHubIsQuick) {
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    auto start = std::chrono::steady_clock::now();
    host.close();
    auto took = std::chrono::steady_clock::now() - start;
    // An idle pass sleeps 100 ms. The bound leaves room for slow machines and
    // sanitizers, yet stays far below every network time limit (20 s for the
    // catalogue), so a close that waited for a transfer would fail it.
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(WorkerTest, TwoHubsShareTheHubFolder) {
    shortenRetryPauses();
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));  // its folder is found
    // A second search would find this folder instead: the second hub must not search.
    const std::string elsewhere = work.path() + "/Elsewhere/Studio Vesk - VST - Vesk Hub";
    ASSERT_TRUE(makeFolders(elsewhere));
    setenv("MPC_PLUGIN_FOLDER", elsewhere.c_str(), 1);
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
    EXPECT_TRUE(folderNames(elsewhere).empty());
    second.close();
}

// A plug-in chosen and a command touched while another command runs: the
// next pass runs the command and serves the choice, and the command's message
// (here: touch again to confirm) stays on "info" for the user to read.
TEST_F(WorkerTest, ASelectionServedWithACommandKeepsItsMessage) {
    acceptOnDrive();
    startServer();
    installOnDrive(folderOf(1), "1.0");
    const PublishedPackage first = publishPackage("/pkg/r0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    const PublishedPackage second = publishPackage("/pkg/r1", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    // The download stalls halfway until the choice and the touch are made.
    const std::string holdDownload = work.file("hold-download");
    ASSERT_TRUE(writeFile(holdDownload, ""));
    ServerAnswer slow;
    slow.stallSeconds = 120;
    slow.stallFile = holdDownload;
    server->setAnswer("/pkg/r0", slow);
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), first),
                     pluginLine(knownPlugins[1].id, "1.0", folderOf(1), second)});
    openHub();
    ASSERT_TRUE(waitText(kSummary, "1 to install"));
    ASSERT_TRUE(selectAndWait(0));
    press(kAction);
    const std::string name0 = knownPlugins[0].displayName;
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil(
        [&] { return infoMessage().rfind("Downloading " + name0, 0) == 0; }, std::chrono::seconds(20)));
    // While the install is held: choose row 1, leave the list open, touch Uninstall.
    select(1);
    host.setParameter(kPluginList, 1.0f);
    press(kUninstall);
    ASSERT_EQ(std::remove(holdDownload.c_str()), 0);
    const std::string touchAgain =
        std::string("Touch UNINSTALL again within 10 s to remove ") + knownPlugins[1].displayName + ".";
    ASSERT_TRUE(waitInfo(touchAgain, 60000));
    // The list is closed by the first idle pass, after every refresh the choice asked for.
    ASSERT_TRUE(waitText(kPluginList, "Closed"));
    EXPECT_EQ(infoMessage(), touchAgain);
    EXPECT_EQ(text(kStatus), "Installed 1.0");
    EXPECT_EQ(text(kSummary), "all installed");
    EXPECT_EQ(text(kFirstState), "Installed");
    EXPECT_EQ(text(kStep), "Ready");
}

}  // namespace
}  // namespace vesk::test
