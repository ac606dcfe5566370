// "Update hub": the hub's own release from the catalogue, installed into the
// folder the running hub was loaded from.
#include <algorithm>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class UpdateHubTest : public HubTest {};

TEST_F(UpdateHubTest, NothingToDoWithoutANewerRelease) {
    acceptOnDrive();
    startServer();
    PublishedPackage release = publishPackage("/pkg/hub", {{"plugin.json", "{\"version\": \"9.9.9\"}\n"}});
    const std::string hubFolderName = "Studio Vesk - VST - Vesk Hub";
    const struct {
        const char* what;
        std::vector<std::vector<std::string>> lines;
    } cases[] = {
        {"same version", {hubLine("1.2.2", hubFolderName, release)}},
        {"older version", {hubLine("1.2.1", hubFolderName, release)}},
        {"same version, longer text", {hubLine("1.2.2.0", hubFolderName, release)}},
        {"no hub line", {}},
    };
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publishManifest(c.lines);
        pressAndWait(kCheck);
        server->clearRequests();
        pressAndWait(kUpdateHub);
        EXPECT_TRUE(waitInfo("Vesk Hub is up to date"));
        EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
        EXPECT_EQ(text(kRestart), "");
        EXPECT_TRUE(packageRequests().empty());
    }
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"name\": \"Vesk Hub\", \"version\": \"1.2.2\"}\n");
}

TEST_F(UpdateHubTest, ANewerReleaseGoesIntoTheHubsOwnFolder) {
    acceptOnDrive();
    startServer();
    PublishedPackage release = publishPackage("/pkg/hub-1.3.0", {{"plugin.json", "{\"version\": \"1.3.0\"}\n"},
                                                                 {"vesk_hub.so", "hub 1.3.0"}});
    // The catalogue names another folder; the running hub's folder is the one replaced.
    const std::string otherFolder = "Studio Vesk - VST - Vesk Hub Beta";
    publishManifest({hubLine("1.3.0", otherFolder, release)});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    server->clearRequests();

    pressAndWait(kUpdateHub);
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_TRUE(waitInfo("Installing Vesk Hub..."));
    EXPECT_EQ(packageRequests(), std::vector<std::string>{"/pkg/hub-1.3.0"});
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_EQ(readFile(hubFolder + "/vesk_hub.so"), "hub 1.3.0");
    EXPECT_EQ(folderNames(hubFolder), (std::vector<std::string>{"hub_log.txt", "licence-accepted.txt", "plugin.json",
                                                                 "vesk_hub.so"}));
    EXPECT_FALSE(fileExists(pluginFolder(otherFolder)));
    EXPECT_TRUE(installLeftovers().empty());
    // What the hub wrote in its folder moved into the new version.
    EXPECT_EQ(readFile(hubFolder + "/licence-accepted.txt"), "accepted earlier\n");
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"manifest OK (2026-12-01)", "installed Vesk Hub 1.3.0"}));
}

// Once the new hub is in place the running one is still the old version: the
// hub line, "Update Hub" and "restart" must say so until the MPC restarts.
TEST_F(UpdateHubTest, AnInstalledUpdateWaitsForTheRestart) {
    acceptOnDrive();
    startServer();
    const PublishedPackage release = publishPackage("/pkg/hub-1.3.0", {{"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
    const PublishedPackage broken = publishPackage("/pkg/r0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    server->setAnswer("/pkg/r0", ServerAnswer::withStatus(404));
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release),
                     pluginLine(knownPlugins[0].id, "1.0", folderOf(0), broken)});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    pressAndWait(kUpdateHub);
    ASSERT_EQ(text(kHub), "Updated: restart the MPC");
    ASSERT_EQ(text(kRestart), "RESTART YOUR MPC NOW");

    // A refresh after a check keeps the line.
    pressAndWait(kCheck);
    EXPECT_TRUE(waitInfo("Checked: everything up to date"));
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");

    // Update Hub fetches nothing and says why.
    server->clearRequests();
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitInfo("Updated: restart the MPC"));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");

    // An update-all whose installs all fail leaves the restart line.
    pressAndWait(kUpdateAll);
    EXPECT_TRUE(waitInfo("0 installed, 1 failed. Touch INSTALL MY PLUGINS to retry."));
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    const std::vector<std::string> messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "installed Vesk Hub 1.3.0"), 1);
}

// The hub's folder already holds a newer version (an earlier instance of this
// session updated it, or an update was cut short after its swap and left the
// old version beside it): this hub starts knowing that a restart is due, and
// Update Hub only clears what the cut-short update left.
TEST_F(UpdateHubTest, ANewerVersionInTheHubFolderWaitsForTheRestart) {
    acceptOnDrive();
    ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"version\": \"1.3.0\"}\n"));
    ASSERT_TRUE(makeFolders(hubFolder + ".old/resources"));
    ASSERT_TRUE(writeFile(hubFolder + ".old/resources/old.dat", "old"));
    startServer();
    const PublishedPackage release = publishPackage("/pkg/hub-1.3.0", {{"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release)});
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + server->origin().substr(8)));  // the start-up check has ended
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    EXPECT_EQ(text(kRestart), "RESTART YOUR MPC NOW");
    server->clearRequests();
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitInfo("Updated: restart the MPC"));
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(readFile(hubFolder + "/plugin.json"), "{\"version\": \"1.3.0\"}\n");
    EXPECT_TRUE(installLeftovers().empty());
}

// A newer hub release without a package for this build is not offered.
TEST_F(UpdateHubTest, AReleaseWithoutAPackageIsNotOffered) {
    acceptOnDrive();
    startServer();
    PublishedPackage release = publishPackage("/pkg/hub-1.3.0", {{"plugin.json", "{\"version\": \"1.3.0\"}\n"}});
    release.url = "-";
    publishManifest({hubLine("1.3.0", "Studio Vesk - VST - Vesk Hub", release)});
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + server->origin().substr(8)));
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    server->clearRequests();
    pressAndWait(kUpdateHub);
    EXPECT_TRUE(waitInfo("Vesk Hub is not available yet."));
    EXPECT_TRUE(packageRequests().empty());
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    EXPECT_EQ(text(kRestart), "");
}

}  // namespace
}  // namespace vesk::test
