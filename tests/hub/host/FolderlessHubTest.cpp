// A hub whose folder is a bare name (no "/"), as a careless MPC_PLUGIN_FOLDER
// gives it, has no plug-ins folder. It must run as on a drive it cannot find:
// the terms are accepted for the session only, every change of the drive is
// refused with the usual words, and nothing is written at the file system's
// root or in the host's working folder.
#include <unistd.h>

#include <climits>
#include <string>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class FolderlessHubTest : public HubTest {
protected:
    // Whatever a faulty hub might have written at the root is taken away
    // again, so that one failure does not spoil the machine for others.
    void TearDown() override {
        HubTest::TearDown();
        for (const std::string& path : rootPaths()) {
            std::remove(path.c_str());
            removeTree(path);
        }
    }

    std::vector<std::string> rootPaths() const {
        const std::string folder = std::string("/") + "Studio Vesk - VST - " + knownPlugins[0].displayName;
        return {"/licence-accepted.txt", "/hub_log.txt", folder, folder + ".part", folder + ".dl", folder + ".old"};
    }
};

TEST_F(FolderlessHubTest, AcceptsForTheSessionAndRefusesEveryChange) {
    for (const std::string& path : rootPaths()) ASSERT_FALSE(fileExists(path)) << path << " exists before the test";
    char workingFolder[PATH_MAX];
    ASSERT_NE(getcwd(workingFolder, sizeof workingFolder), nullptr);
    const std::string bare = "Vesk Hub Alone";
    ASSERT_FALSE(fileExists(std::string(workingFolder) + "/" + bare));
    setenv("MPC_PLUGIN_FOLDER", bare.c_str(), 1);
    startServer();
    const PublishedPackage package =
        publishPackage("/pkg/r0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}, {"Module.so", "zero"}});
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package)});

    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    pressAndWait(kAccept);
    EXPECT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(selectAndWait(0));
    server->clearRequests();
    pressAndWait(kAction);
    EXPECT_TRUE(waitInfo(std::string(knownPlugins[0].displayName) + ": cannot write on the drive."));
    EXPECT_TRUE(packageRequests().empty());
    pressAndWait(kUninstall);
    EXPECT_TRUE(waitInfo(std::string(knownPlugins[0].displayName) + " is not installed."));

    for (const std::string& path : rootPaths()) EXPECT_FALSE(fileExists(path)) << path;
    EXPECT_FALSE(fileExists(std::string(workingFolder) + "/" + bare));
}

}  // namespace
}  // namespace vesk::test
