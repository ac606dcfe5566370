// An install command when no catalogue is held yet checks first; the new
// catalogue may name other folders for plug-ins already on the drive, so
// what is installed is looked at again before anything is chosen.
#include <string>
#include <vector>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class CheckBeforeInstallTest : public HubTest {};

TEST_F(CheckBeforeInstallTest, PluginsInFoldersTheNewCatalogueNamesAreNotFetchedAgain) {
    acceptOnDrive();
    const std::string renamed = "Studio Vesk - VST - Grain Field";
    installOnDrive(renamed, "1.0");
    startServer();
    const PublishedPackage first =
        publishPackage("/pkg/r0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}, {"Module.so", "zero"}});
    const PublishedPackage second =
        publishPackage("/pkg/r1", {{"plugin.json", "{\"version\": \"1.0\"}\n"}, {"Module.so", "one"}});
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", renamed, first),
                     pluginLine(knownPlugins[1].id, "1.0", folderOf(1), second)});
    // The check at start-up fails (no retry cures a 404): the hub starts without a catalogue.
    server->setStatuses("/api/hub/manifest", {404});

    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    ASSERT_EQ(text(kFirstState), "To install");  // not found under its default folder
    server->clearRequests();
    pressAndWait(kUpdateAll);

    EXPECT_TRUE(waitInfo("1 plugin(s) installed."));
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/r1"}));
    EXPECT_EQ(text(kFirstState), "Installed");
    EXPECT_EQ(text(kFirstState + 1), "Installed");
    EXPECT_EQ(readFile(pluginFolder(renamed) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_FALSE(fileExists(pluginFolder(renamed) + "/Module.so")) << "the installed plug-in was fetched again";
}

}  // namespace
}  // namespace vesk::test
