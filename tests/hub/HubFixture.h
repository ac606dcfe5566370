#pragma once
// A hub loaded from the real vesk_hub_testing.so in the test host, on a
// temporary drive laid out like the workstation's:
//   <drive>/VST2 Plugins/Studio Vesk - VST - Vesk Hub   (the hub's folder)
// and, when a test asks for it, a loopback catalogue server with a signed
// manifest. Each test case needs a process of its own (ctest runs them so):
// the hub reads its folder and settings once per process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CatalogueServer.h"
#include "ControlSurface.h"
#include "HostedPlugin.h"
#include "KnownPlugins.h"
#include "PackageWriter.h"
#include "TempDir.h"

namespace vesk::test {

// A package the catalogue serves, and where.
struct PublishedPackage {
    std::string url;  // as written in the manifest
    std::uint64_t size = 0;
    std::string fingerprint;
};

class HubTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The catalogue: a server on catalogueRoot, and the hub pointed at it.
    void startServer();
    // Signs and serves a manifest of the given lines after the site line.
    void publishManifest(const std::vector<std::vector<std::string>>& lines, const std::string& date = "2026-12-01");
    // Serves a package of these files at urlPath (one piece) and answers where it is.
    PublishedPackage publishPackage(const std::string& urlPath, const std::vector<publish::PackageFile>& files);
    // Serves a package of these files as 16 MiB chunks under urlPath (ending in "/").
    PublishedPackage publishChunkedPackage(const std::string& urlPath, const std::vector<std::uint8_t>& package);

    // A "plugin" line offering the package for both ARM builds.
    static std::vector<std::string> pluginLine(const std::string& id, const std::string& version,
                                               const std::string& folder, const PublishedPackage& package);
    static std::vector<std::string> hubLine(const std::string& version, const std::string& folder,
                                            const PublishedPackage& package);

    // Lays a plug-in folder with its plugin.json on the drive.
    void installOnDrive(const std::string& folder, const std::string& version);
    // The terms record, as a previous session would have left it.
    void acceptOnDrive();

    // Loads the hub; fails the test when it cannot be loaded.
    void openHub();
    std::string text(std::int32_t index);
    ::testing::AssertionResult waitText(std::int32_t index, const std::string& expected, int timeoutMs = 20000);
    // Waits for "info" and "info2" read together as one message.
    ::testing::AssertionResult waitInfo(const std::string& message, int timeoutMs = 20000);
    std::string infoMessage();
    void press(std::int32_t index) { host.setParameter(index, 1.0f); }
    void select(int row);
    // Waits until a command pass has ended: every button is back on "Idle"
    // after the given number of automations.
    ::testing::AssertionResult waitButtonsReset(std::size_t automationMark, int timeoutMs = 30000);
    std::string logText();
    std::vector<std::string> logMessages();  // the log's lines without their time stamps

    static std::string folderOf(int row);  // default folder name of a known plug-in
    std::string pluginFolder(const std::string& folder) const { return pluginsFolder + "/" + folder; }

    TempDir drive{"vesk-drive"};
    TempDir catalogueRoot{"vesk-catalogue"};
    std::string pluginsFolder;
    std::string hubFolder;
    std::unique_ptr<CatalogueServer> server;
    mpc::testhost::HostedPlugin host;
};

}  // namespace vesk::test
