#pragma once
// A hub loaded from the real vesk_hub_testing.so in the test host, on a
// temporary drive laid out like the workstation's:
//   <drive>/VST2 Plugins/Studio Vesk - VST - Vesk Hub   (the hub's folder)
// and, when a test asks for it, a loopback catalogue server with a signed
// manifest. Each test case needs a process of its own (ctest runs them so):
// the hub reads its folder and settings once per process.
#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "config/KnownPlugins.h"
#include "hub/surface/ControlSurface.h"
#include "installer/PackageWriter.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/TempDir.h"
#include "tools/testhost/HostedPlugin.h"

namespace vesk::test {

// The size of every chunk but the last of a chunked package.
constexpr std::uint64_t kChunk = 16777216;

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
    PublishedPackage publishPackage(const std::string& urlPath, const std::vector<PackageFile>& files);
    // Serves a package of these files as 16 MiB chunks under urlPath (ending in "/").
    PublishedPackage publishChunkedPackage(const std::string& urlPath, const std::vector<std::uint8_t>& package);

    // Serves these bytes, as they are, in one piece at urlPath.
    PublishedPackage publishBytes(const std::string& urlPath, const std::vector<std::uint8_t>& bytes);
    // A well-formed package of exactly size bytes (at least 64): plugin.json
    // with this version and a file "filler" that makes up the rest.
    static std::vector<std::uint8_t> packageOfSize(std::uint64_t size, const std::string& version);

    // A "plugin" line offering the package for both ARM builds.
    static std::vector<std::string> pluginLine(const std::string& id, const std::string& version,
                                               const std::string& folder, const PublishedPackage& package);
    static std::vector<std::string> hubLine(const std::string& version, const std::string& folder,
                                            const PublishedPackage& package);

    // A hub library as a release of it is published: where its build note
    // names the build's own key, it names the key the tests sign catalogues
    // with (which the testing hub trusts from the environment), so that the
    // catalogue's key is among the release's. Other notes are left as built.
    static std::string hubReleaseLibrary(const std::string& library = VESK_HUB_RELEASE_GOOD);
    // The files of a hub release: plugin.json naming version and, as
    // vesk_hub.so, the given hub library as hubReleaseLibrary gives it (by
    // default a real hub built as the running testing hub, for version 1.3.0).
    static std::vector<PackageFile> hubReleaseFiles(const std::string& version = "1.3.0",
                                                    const std::string& library = VESK_HUB_RELEASE_GOOD);

    // Lays a plug-in folder with its plugin.json on the drive.
    void installOnDrive(const std::string& folder, const std::string& version);
    // The terms record, as a previous session would have left it.
    void acceptOnDrive();

    // For a test without a server whose checks' tries are not what it looks
    // at: the pauses between the tries 1000 times shorter instead of 20 (the
    // check still tries and fails as before, with fewer tries).
    static void shortenRetryPauses();

    // Loads the hub and turns it on as hosts do (turnOn false: left off, as a
    // scanner leaves it); fails the test when it cannot be loaded.
    void openHub(bool turnOn = true);
    std::string text(std::int32_t index);
    ::testing::AssertionResult waitText(std::int32_t index, const std::string& expected, int timeoutMs = 20000);
    // Waits for "info" and "info2" read together as one message.
    ::testing::AssertionResult waitInfo(const std::string& message, int timeoutMs = 20000);
    std::string infoMessage();
    void press(std::int32_t index) { host.setParameter(index, 1.0f); }
    // Presses the buttons in order while the worker is held, so that one
    // command pass finds them all.
    void pressTogether(std::initializer_list<std::int32_t> buttons);
    void select(int row);
    // Selects a row from the opened plug-in list and waits until the worker
    // has served the selection (it refreshes "status", and "info" too when a
    // catalogue is held) and closed the list, so that a command pressed next
    // is not followed by that refresh.
    ::testing::AssertionResult selectAndWait(int row, int timeoutMs = 20000);
    // A known plug-in's display name.
    static std::string name(int row) { return knownPlugins[row].displayName; }
    // Selects a row, touches "action" and waits until the command pass has ended.
    void installSelectedRow(int row, int timeoutMs = 120000);
    // Touches "updateall" and waits until the command pass has ended.
    void installAllRows(int timeoutMs = 120000);
    // A file's size in bytes; 0 when it cannot be read.
    static std::uint64_t fileSize(const std::string& path);
    // Presses a button and waits until the command pass it raised has ended.
    void pressAndWait(std::int32_t button, int timeoutMs = 120000);
    // Waits until a command pass has ended: every button is back on "Idle"
    // after the given number of automations.
    ::testing::AssertionResult waitButtonsReset(std::size_t automationMark, int timeoutMs = 30000);
    std::string logText();
    // Whether the log holds this line (its time stamp left out); its last line.
    bool logHas(const std::string& message);
    std::string lastLogMessage();
    // The terms state shows at once, the start-up check follows: these wait
    // until the log holds more outcome lines of checks ("manifest OK (...",
    // "manifest: 404 ..." and the like) than `before`, so that what the test
    // does next meets a hub whose start-up check is over.
    std::size_t checkOutcomeLines();
    ::testing::AssertionResult waitStartUpCheck(std::size_t before = 0, int timeoutMs = 30000);
    std::vector<std::string> logMessages();  // the log's lines without their time stamps
    // The log line of a good check of a catalogue of this date signed with the tests' key.
    static std::string catalogueTaken(const std::string& date);

    // The paths asked of the server since the last clearRequests(), in order,
    // the manifest left out.
    std::vector<std::string> packageRequests();
    // Names in the plug-ins folder that only a running install may hold
    // (".dl", ".part", ".old") or a download or staging kept for later (".dl.rec",
    // ".dl.rec.new", ".part.rec", ".part.rec.new").
    std::vector<std::string> installLeftovers();
    // A download of package (whose bytes are given) kept as the hub keeps
    // one: the first wholeChunks chunks and extraBytes more in "<folder>.dl",
    // and its record. Needs the server (the record names the full URL).
    void keepDownloadOnDrive(const std::string& folder, const PublishedPackage& package,
                             const std::vector<std::uint8_t>& bytes, std::uint64_t wholeChunks,
                             std::uint64_t extraBytes = 0);
    // Moves the hub's monotonic clock this many seconds ahead of the true one.
    void setClockOffset(std::int64_t seconds);
    // The presets backup of a plug-in stamped with a minute between from and
    // to (UTC), as a path; empty when there is none.
    std::string findPresetsBackup(const std::string& displayName, std::time_t from, std::time_t to) const;
    std::string presetsBackupRoot() const { return driveRoot + "/Studio Vesk Presets Backup"; }
    // Lays the hub's folders out on the drive at root instead (an exFAT
    // image, say) and points the hub there; call before opening the hub.
    void useDriveAt(const std::string& root);
    // Names in a folder, sorted; empty when it cannot be read.
    static std::vector<std::string> folderNames(const std::string& folder);

    static std::string folderOf(int row);  // default folder name of a known plug-in
    std::string pluginFolder(const std::string& folder) const { return pluginsFolder + "/" + folder; }

    TempDir drive{"vesk-drive"};
    TempDir catalogueRoot{"vesk-catalogue"};
    TempDir work{"vesk-work"};  // the test's own files, off the drive and off the catalogue
    std::string driveRoot;      // drive.path() unless useDriveAt() moved it
    std::string pluginsFolder;
    std::string hubFolder;
    std::unique_ptr<CatalogueServer> server;
    // The catalogue's origin as the hub sees it: the server's, unless a test
    // puts another server (or a relay) in front of catalogueRoot.
    std::string catalogueOrigin;
    mpc::testhost::HostedPlugin host;
};

}  // namespace vesk::test
