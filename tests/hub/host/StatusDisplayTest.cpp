// What each known plug-in shows against the drive and the catalogue.
#include <algorithm>
#include <thread>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class StatusDisplayTest : public HubTest {
protected:
    // The status once the worker has served the selection.
    std::string statusOf(int row) {
        EXPECT_TRUE(selectAndWait(row));
        return text(kStatus);
    }
};

TEST_F(StatusDisplayTest, WithoutCatalogueTheDriveAloneDecides) {
    shortenRetryPauses();
    installOnDrive(folderOf(2), "3.1");
    openHub();
    // The start-up's check finds no server and tries for a while; the
    // reminder ends the start-up.
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    EXPECT_EQ(text(kFirstState + 2), "Installed");
    EXPECT_EQ(text(kFirstState + 3), "To install");
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    EXPECT_TRUE(waitText(kSummary, "all installed"));  // the last line of the refresh
    EXPECT_EQ(statusOf(2), "Installed 3.1");
    EXPECT_EQ(statusOf(3), "Not installed");
}

TEST_F(StatusDisplayTest, CatalogueCasesAsATable) {
    acceptOnDrive();
    startServer();
    PublishedPackage good = publishPackage("/pkg/good.vpk", {{"plugin.json", "{\"version\": \"9\"}"}});
    PublishedPackage noUrl = good;
    noUrl.url = "-";
    PublishedPackage short127 = good;
    short127.fingerprint.pop_back();
    PublishedPackage long129 = good;
    long129.fingerprint += "0";

    installOnDrive(folderOf(2), "1.0");
    installOnDrive(folderOf(6), "1.2.9");
    installOnDrive(folderOf(7), "2.0");
    installOnDrive(folderOf(8), "4.4");
    installOnDrive(folderOf(9), "1.5");
    auto id = [](int row) { return std::string(knownPlugins[row].id); };
    publishManifest({
        pluginLine(id(1), "-", folderOf(1), good),
        pluginLine(id(2), "2.0", folderOf(2), noUrl),
        pluginLine(id(3), "1.0", folderOf(3), short127),
        pluginLine(id(4), "1.0", folderOf(4), long129),
        pluginLine(id(5), "1.0", folderOf(5), good),
        pluginLine(id(6), "1.2.10", folderOf(6), good),
        pluginLine(id(7), "1.9", folderOf(7), good),
        pluginLine(id(9), "-", folderOf(9), good),
        hubLine("1.2.3", "Studio Vesk - VST - Vesk Hub", good),
    });
    openHub();
    ASSERT_TRUE(waitInfo("1 update(s) ready"));

    struct Case {
        int row;
        const char* what;
        std::string status;
        std::string state;
    };
    const Case cases[] = {
        {0, "no entry, not installed", "Coming soon", "To install"},
        {1, "version \"-\", offered, not installed", "Coming soon", "To install"},
        {2, "url \"-\", installed", "Installed 1.0", "Installed"},
        {3, "fingerprint of 127 characters", "Coming soon", "To install"},
        {4, "fingerprint of 129 characters", "Coming soon", "To install"},
        {5, "offered, not installed", "Not installed", "To install"},
        {6, "update 1.2.9 > 1.2.10", "Update 1.2.9 > 1.2.10", "Update"},
        {7, "never a downgrade", "Installed 2.0", "Installed"},
        {8, "installed, no entry", "Installed 4.4", "Installed"},
        {9, "version \"-\" reads as 0", "Installed 1.5", "Installed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf(c.row), c.status) << c.what;
        EXPECT_EQ(text(kFirstState + c.row), c.state) << c.what;
    }
    // Rows 1, 5 and 6 need an install or an update.
    EXPECT_EQ(text(kSummary), "3 to install");
    EXPECT_EQ(text(kStep), "Install");
    EXPECT_EQ(text(kHub), "Update 1.2.3 available");

    // A newer catalogue without updates and with the hub at its own version.
    publishManifest({pluginLine(id(5), "1.0", folderOf(5), good), hubLine("1.2.2", "x", good)});
    std::size_t mark = host.automationCount();
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(infoMessage(), "Checked: everything up to date");
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    EXPECT_EQ(text(kSummary), "1 to install");
    EXPECT_EQ(text(kFirstState + 6), "Installed");

    // Without a hub line the plain version line stays.
    publishManifest({});
    mark = host.automationCount();
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    EXPECT_EQ(text(kStep), "Ready");
    EXPECT_EQ(text(kSummary), "all installed");
}

TEST_F(StatusDisplayTest, ConnectedWhenNothingNeedsAnUpdate) {
    startServer();
    publishManifest({});
    openHub();
    // The terms reminder comes after the refresh at start; the refresh of a
    // selection shows the connection line.
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    select(1);
    EXPECT_TRUE(waitInfo("Connected to " + server->origin().substr(8)));
}

TEST_F(StatusDisplayTest, UnchangedRefreshSendsNoStateNotices) {
    acceptOnDrive();
    startServer();
    PublishedPackage good = publishPackage("/pkg/good.vpk", {{"plugin.json", "{\"version\": \"9\"}"}});
    publishManifest({pluginLine(knownPlugins[3].id, "2.0", folderOf(3), good)});
    openHub();
    ASSERT_TRUE(waitText(kSummary, "1 to install"));

    auto stateNotices = [&](std::size_t since) {
        std::vector<std::int32_t> indexes;
        for (const auto& automation : host.automationsSince(since))
            if ((automation.index >= kFirstState && automation.index < kFirstState + knownPluginCount) ||
                automation.index == kStep)
                indexes.push_back(automation.index);
        return indexes;
    };
    // A first check ends behind the start-up, which sets the step once more
    // after reading the terms record; the second check then refreshes with
    // nothing changed.
    pressAndWait(kCheck);
    std::size_t mark = host.automationCount();
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(stateNotices(mark), std::vector<std::int32_t>{});

    // A real change: the plug-in appears on the drive at an older version.
    installOnDrive(folderOf(3), "1.0");
    mark = host.automationCount();
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(stateNotices(mark), std::vector<std::int32_t>{kFirstState + 3});
    EXPECT_EQ(text(kFirstState + 3), "Update");
}

}  // namespace
}  // namespace vesk::test
