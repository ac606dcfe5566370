// Installs from a real web server (nginx: HTTP/2, keep-alive, its own Range
// answers) through a relay that cuts the link between the hub and the
// server: the hub resumes where the cut left it, and one command keeps one
// connection. TLS runs end to end through the relay; the hub verifies
// nginx's certificate.
#include <algorithm>
#include <memory>
#include <set>

#include "tests/hub/HubFixture.h"
#include "tests/hub/host/ToolCatalogue.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class RealServerTest : public HubTest {
protected:
    void startRealServer() {
        nginx = std::make_unique<NginxServer>(catalogueRoot.path());
        ASSERT_TRUE(nginx->isRunning()) << nginx->startError();
        relay = std::make_unique<CuttingRelay>("127.0.0.1", nginx->port());
        ASSERT_TRUE(relay->isRunning()) << relay->startError();
        catalogueOrigin = relay->origin();
        setenv("VESK_TEST_SERVER_ORIGIN", catalogueOrigin.c_str(), 1);
        setenv("VESK_TEST_CA_BUNDLE", NginxServer::caBundlePath().c_str(), 1);
    }

    // The hub open with its start-up check done, and the relay's counters
    // and faults from here on belong to the test.
    void openAndSettle() {
        openHub();
        ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
        ASSERT_TRUE(waitStartUpCheck());
        connectionsBefore = relay->connections();
    }

    std::vector<NginxRequest> requestsFor(const std::string& prefix) const {
        std::vector<NginxRequest> found;
        for (const NginxRequest& request : nginx->requests())
            if (request.path.compare(0, prefix.size(), prefix) == 0) found.push_back(request);
        return found;
    }

    std::string versionOf(int row) { return readFile(pluginFolder(folderOf(row)) + "/plugin.json"); }
    static std::string versionText(const std::string& version) { return "{\"version\": \"" + version + "\"}\n"; }

    std::unique_ptr<NginxServer> nginx;
    std::unique_ptr<CuttingRelay> relay;
    std::size_t connectionsBefore = 0;
};

// A cut in the middle of a chunk, closed or reset: that chunk goes on from
// the byte it had reached, the chunks before it are not asked for again, and
// the command needs one connection more than it would without the cut.
TEST_F(RealServerTest, ACutChunkGoesOnFromWhereTheCutLeftIt) {
    const struct {
        const char* what;
        bool reset;
    } cases[] = {{"closed", false}, {"reset", true}};
    acceptOnDrive();
    startRealServer();
    const int row = 4;
    const PublishedPackage package = publishChunkedPackage("/pkg/cut/", packageOfSize(2 * kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[row].id, "2.0", folderOf(row), package)});
    openAndSettle();
    ASSERT_TRUE(selectAndWait(row));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(pluginFolder(folderOf(row)));
        installOnDrive(folderOf(row), "1.0");
        const std::size_t requestsBefore = requestsFor("/pkg/cut/").size();
        const std::size_t connections = relay->connections();
        // Half way through chunk 1 (the TLS framing adds a little).
        relay->cutAfterTotal(kChunk + kChunk / 2, c.reset);
        pressAndWait(kAction, 180000);
        EXPECT_TRUE(waitInfo(std::string(knownPlugins[row].displayName) + " installed."));
        EXPECT_EQ(versionOf(row), versionText("2.0"));
        EXPECT_EQ(relay->cuts(), &c == &cases[0] ? 1u : 2u);

        std::vector<NginxRequest> requests = requestsFor("/pkg/cut/");
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore));
        std::vector<std::string> paths;
        for (const NginxRequest& request : requests) paths.push_back(request.path);
        // nginx logs a request once it ends, so the cut one may come last.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"/pkg/cut/0", "/pkg/cut/1", "/pkg/cut/1", "/pkg/cut/2"}));
        bool resumed = false;
        for (const NginxRequest& request : requests)
            resumed = resumed || (request.path == "/pkg/cut/1" && request.status == 206 &&
                                  request.range.compare(0, 6, "bytes=") == 0 && request.range != "bytes=0-");
        EXPECT_TRUE(resumed);
        EXPECT_EQ(relay->connections() - connections, 2u);
        EXPECT_TRUE(installLeftovers().empty());
    }
}

// A package in one piece cut once: the bytes held in memory stay, and one
// range request brings the rest.
TEST_F(RealServerTest, ACutOnePiecePackageIsCompletedByOneRangeRequest) {
    acceptOnDrive();
    startRealServer();
    const int row = 2;
    installOnDrive(folderOf(row), "1.0");
    const PublishedPackage package = publishBytes("/pkg/whole", packageOfSize(6 * 1048576, "2.0"));
    publishManifest({pluginLine(knownPlugins[row].id, "2.0", folderOf(row), package)});
    openAndSettle();
    ASSERT_TRUE(selectAndWait(row));
    relay->cutAfterTotal(3 * 1048576);
    pressAndWait(kAction, 180000);
    EXPECT_TRUE(waitInfo(std::string(knownPlugins[row].displayName) + " installed."));
    EXPECT_EQ(versionOf(row), versionText("2.0"));
    const std::vector<NginxRequest> requests = requestsFor("/pkg/whole");
    ASSERT_EQ(requests.size(), 2u);
    std::set<std::string> ranges;
    for (const NginxRequest& request : requests) ranges.insert(request.range);
    EXPECT_EQ(ranges.count(""), 1u);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const NginxRequest& r) { return r.status == 206 && !r.range.empty(); }),
              1);
}

// "Update all" with a chunked package and two in one piece: every request
// of the command on one connection (HTTP/2 here), and none left open after.
TEST_F(RealServerTest, OneCommandTravelsOverOneConnection) {
    acceptOnDrive();
    startRealServer();
    const PublishedPackage big = publishChunkedPackage("/pkg/big/", packageOfSize(kChunk + 8192, "2.0"));
    const PublishedPackage small = publishBytes("/pkg/small", packageOfSize(200000, "2.0"));
    const PublishedPackage tiny = publishBytes("/pkg/tiny", packageOfSize(3000, "2.0"));
    publishManifest({pluginLine(knownPlugins[1].id, "2.0", folderOf(1), big),
                     pluginLine(knownPlugins[3].id, "2.0", folderOf(3), small),
                     pluginLine(knownPlugins[5].id, "2.0", folderOf(5), tiny)});
    openAndSettle();
    pressAndWait(kUpdateAll, 180000);
    EXPECT_TRUE(waitInfo("3 plugin(s) installed."));
    for (int row : {1, 3, 5}) EXPECT_EQ(versionOf(row), versionText("2.0"));
    EXPECT_EQ(relay->connections() - connectionsBefore, 1u);

    const std::vector<NginxRequest> requests = requestsFor("/pkg/");
    ASSERT_EQ(requests.size(), 4u);
    std::set<std::uint64_t> serials;
    for (const NginxRequest& request : requests) {
        serials.insert(request.connection);
        EXPECT_EQ(request.protocol, "HTTP/2.0") << request.path;
    }
    EXPECT_EQ(serials.size(), 1u);
}

// An update whose package has an index, from nginx: the index and then only
// the changed bytes, as ranges nginx answers 206 (HTTP/2, keep-alive); a cut
// in the middle of a range goes on from the byte it had reached, and the
// whole update takes one connection more than it would without the cut.
TEST_F(RealServerTest, AnUpdateWithAnIndexFetchesOnlyWhatChanged) {
    acceptOnDrive();
    startRealServer();
    const int row = 3;
    TreeSnapshot tree = {{"plugin.json", "{\"version\": \"1.0\"}\n"},
                         {"Vesk Module.so", seededBytes(6 * 1048576, 11)},
                         {"Presets/", ""},
                         {"Presets/Glass.fxp", seededBytes(3000, 12)}};
    makeLoadable(tree, "Vesk Module.so");
    ASSERT_TRUE(writeTree(pluginFolder(folderOf(row)), tree));
    tree["plugin.json"] = versionText("2.0");
    tree["Vesk Module.so"][4 * 1048576 + 100] ^= 0x33;
    std::vector<std::vector<std::string>> lines;
    ASSERT_TRUE(publishWithTool({{knownPlugins[row].id, "2.0", folderOf(row), tree}}, 1000000, catalogueOrigin,
                                work.path(), catalogueRoot.path(), lines));
    publishManifest(lines);
    openAndSettle();
    ASSERT_TRUE(selectAndWait(row));
    const std::size_t before = nginx->requests().size();
    const std::size_t connections = relay->connections();
    // Into the changed block's range, once the index (a few KiB) has passed.
    relay->cutAfterTotal(600000);
    pressAndWait(kAction, 180000);
    EXPECT_TRUE(waitInfo(std::string(knownPlugins[row].displayName) + " installed.")) << infoMessage();
    EXPECT_EQ(treeDifference(snapshotTree(pluginFolder(folderOf(row))), tree), "");
    EXPECT_EQ(relay->cuts(), 1u);
    std::vector<NginxRequest> requests = nginx->requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    std::uint64_t packageBytes = 0;
    for (const NginxRequest& request : requests) {
        if (request.path.find("/packages/") != 0 || request.path.find(".vpi") != std::string::npos) continue;
        EXPECT_EQ(request.status, 206) << request.path << " " << request.range;
        EXPECT_EQ(request.range.compare(0, 6, "bytes="), 0) << request.path;
        packageBytes += request.bodyBytes;
    }
    // The changed 1 MiB block and plugin.json, with the bytes the cut lost.
    EXPECT_LE(packageBytes, 1048576 + 600000 + 2 * 65536);
    EXPECT_EQ(relay->connections() - connections, 2u);
    EXPECT_TRUE(installLeftovers().empty());
}

}  // namespace
}  // namespace vesk::test
