// Installs over a link that fails the way real ones do: the hub waits and
// tries again, asks only for the bytes it lacks, keeps one connection for a
// command, and still closes at once. Pauses run twenty times faster here
// (the fixture's setting).
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "config/Settings.h"
#include "tests/hub/HubFixture.h"
#include "tests/support/NoNetwork.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

constexpr int kRetryRow = 6;

// The transfer ends after this many body bytes. Offsets count from zero, so after drop(100) the
// hub holds bytes 0 to 99 and its next range has to begin at 100.
ServerAnswer drop(std::int64_t after) {
    ServerAnswer answer;
    answer.dropAfter = after;
    return answer;
}

class NetworkRetryTest : public HubTest {
protected:
    // A one-piece package of the row at /pkg/one, the hub open and ready.
    void openWithOnePiece(std::uint64_t size = 600000) {
        acceptOnDrive();
        installOnDrive(folderOf(kRetryRow), "1.0");
        startServer();
        publishManifest({pluginLine(knownPlugins[kRetryRow].id, "2.0", folderOf(kRetryRow),
                                    publishBytes("/pkg/one", packageOfSize(size, "2.0")))});
        openHub();
        ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
        server->clearRequests();
    }

    // One entry per request in order of arrival, with an empty string for a request without a
    // range. The list therefore gives the number of tries as well as where each began.
    std::vector<std::string> rangesOf(const std::string& path) {
        std::vector<std::string> ranges;
        for (const ServerRequest& request : server->requests())
            if (request.path == path) ranges.push_back(request.range);
        return ranges;
    }

    bool logHasPrefix(const std::string& prefix) {
        for (const std::string& message : logMessages())
            if (message.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    bool installedVersionIs(const std::string& version) {
        return readFile(pluginFolder(folderOf(kRetryRow)) + "/plugin.json") == "{\"version\": \"" + version + "\"}\n";
    }
};

TEST_F(NetworkRetryTest, ACutOnePiecePackageInstallsWithOneRangeRequest) {
    openWithOnePiece();
    server->setSequence("/pkg/one", {drop(100000)});
    installSelectedRow(kRetryRow, 180000);
    EXPECT_TRUE(waitInfo(name(kRetryRow) + " installed."));
    EXPECT_TRUE(installedVersionIs("2.0"));
    EXPECT_EQ(rangesOf("/pkg/one"), (std::vector<std::string>{"", "bytes=100000-"}));
    EXPECT_TRUE(logHasPrefix("retry " + name(kRetryRow) + ": 0 transfer closed with ")) << logText();
    // The cut came after real progress: tried again at once.
    EXPECT_TRUE(logHasPrefix("retry " + name(kRetryRow) + ": 0 ") && logText().find(", at once") != std::string::npos);
    EXPECT_TRUE(installLeftovers().empty());
}

// Every answer cut after 100 bytes: a few connections with growing pauses
// until the budget ends, not thousands of them in a row, and the log's older
// generation stays where it was.
TEST_F(NetworkRetryTest, AServerThatCutsEveryAnswerEarlyGetsPausesAndAnEnd) {
    ASSERT_TRUE(writeFile(hubFolder + "/hub_log.txt.1", "an older generation\n"));
    ASSERT_TRUE(writeFile(hubFolder + "/hub_log.txt", std::string(189999, 'a') + "\n"));
    openWithOnePiece();
    server->setAnswer("/pkg/one", drop(100));
    const auto start = std::chrono::steady_clock::now();
    installSelectedRow(kRetryRow, 180000);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(logHasPrefix("download " + name(kRetryRow) + ": 0 transfer closed with ")) << logText();
    EXPECT_EQ(infoMessage().rfind("Download of " + name(kRetryRow) + " failed: ", 0), 0u) << infoMessage();
    // 1 + 2 + 4 + 8 + 16 + 30 + 30 s of pauses fit in the two minutes'
    // budget (six seconds here), perhaps one more; fewer on a slow machine,
    // where the tries' own time counts too.
    const std::size_t tries = server->requestCount("/pkg/one");
    EXPECT_GE(tries, 4u);
    EXPECT_LE(tries, 9u);
    // One connection a try at most, and those of the catalogue's own fetches.
    EXPECT_LE(server->connectionCount(), tries + 2);
    EXPECT_GE(took, 0.9 * (1 + 2 + 4) / 20.0);
    EXPECT_TRUE(installedVersionIs("1.0"));
    EXPECT_EQ(readFile(hubFolder + "/hub_log.txt.1"), "an older generation\n");
    EXPECT_FALSE(logText().find(", at once") != std::string::npos) << logText();
}

// Retries of one kind in a row (each cut after real progress, each tried
// again at once) are one line and a count, at most 50 to a count, however
// many there are.
TEST_F(NetworkRetryTest, RepeatedRetriesAreCountedNotEachWritten) {
    openWithOnePiece(4000000);
    server->setAnswer("/pkg/one", drop(70000));
    installSelectedRow(kRetryRow, 180000);
    EXPECT_TRUE(waitInfo(name(kRetryRow) + " installed."));
    EXPECT_EQ(server->requestCount("/pkg/one"), 58u);  // 57 cuts of 70000 bytes, then the last 10000
    std::vector<std::string> retries;
    for (const std::string& message : logMessages())
        if (message.rfind("retry ", 0) == 0) retries.push_back(message);
    ASSERT_EQ(retries.size(), 3u) << logText();
    EXPECT_EQ(retries[0].rfind("retry " + name(kRetryRow) + ": 0 ", 0), 0u);
    EXPECT_NE(retries[0].find(", at once"), std::string::npos);
    EXPECT_EQ(retries[1], "retry " + name(kRetryRow) + ": the same 50 more times");
    EXPECT_EQ(retries[2], "retry " + name(kRetryRow) + ": the same 6 more times");
    EXPECT_TRUE(installedVersionIs("2.0"));
}

// A well-formed 206 that covers half of the rest is taken, and the rest
// asked for.
TEST_F(NetworkRetryTest, AnAnswerCoveringPartOfTheRestIsTakenAndTheRestAskedFor) {
    openWithOnePiece();
    ServerAnswer half;
    half.piece = (600000 - 100000) / 2;
    server->setSequence("/pkg/one", {drop(100000), half});
    installSelectedRow(kRetryRow, 180000);
    EXPECT_TRUE(waitInfo(name(kRetryRow) + " installed."));
    EXPECT_TRUE(installedVersionIs("2.0"));
    EXPECT_EQ(rangesOf("/pkg/one"), (std::vector<std::string>{"", "bytes=100000-", "bytes=350000-"}));
}

// What "info" says while a check waits, and after it: a connection lost
// midway and the server's address refusing each in their own words.
TEST_F(NetworkRetryTest, TheRetryTextsNameTheCause) {
    acceptOnDrive();
    startServer();
    publishManifest({});
    const std::string serverName = server->origin().substr(8);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitInfo("Connected to " + serverName));
    // Pauses long enough to be seen: the first is a quarter of a second.
    setenv("VESK_TEST_RETRY_DIVISOR", "4", 1);

    ServerAnswer cut;
    cut.cut = 40;
    server->setAnswer("/api/hub/manifest", cut);
    press(kCheck);
    EXPECT_TRUE(waitInfo("Connection lost: retrying in 1 s"));
    EXPECT_TRUE(waitInfo("Connection lost midway. Try again later."));
    EXPECT_TRUE(waitText(kCheckInfo, "Check failed: see the message b"));

    server->stop();  // its port now refuses
    press(kCheck);
    EXPECT_TRUE(waitInfo("Server not reachable: retrying in 1 s"));
    EXPECT_TRUE(waitInfo(serverName + " not reachable. Try again later."));
}

// No network at all: the hub is opened from a thread in a namespace without
// a route, so its worker has none either.
TEST_F(NetworkRetryTest, WithoutANetworkTheRetryTextsSaySo) {
    acceptOnDrive();
    setenv("VESK_TEST_RETRY_DIVISOR", "4", 1);  // the first pause a quarter of a second
    std::string error;
    ASSERT_TRUE(runWithoutNetwork([this] { openHub(); }, error)) << error;
    EXPECT_TRUE(waitInfo("No network: retrying in 1 s"));
    EXPECT_TRUE(waitInfo("No internet. Is the MPC on Wi-Fi?", 60000));
    EXPECT_TRUE(logHasPrefix("manifest: 0 ")) << logText();
}

TEST_F(NetworkRetryTest, ServersThatAnswerRangesBadlyStillInstall) {
    struct Case {
        const char* name;
        RangeMode mode;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        // The whole file again: taken from its first byte.
        {"ignored", RangeMode::Ignore, {"", "bytes=5000-"}},
        // Pieces that do not fit are never joined: the next try starts over.
        {"wrong Content-Range", RangeMode::Wrong, {"", "bytes=5000-", ""}},
    };
    openWithOnePiece();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeTree(pluginFolder(folderOf(kRetryRow)));
        installOnDrive(folderOf(kRetryRow), "1.0");
        ServerAnswer badly;
        badly.range = c.mode;
        server->setSequence("/pkg/one", {drop(5000), badly});
        server->clearRequests();
        installSelectedRow(kRetryRow, 180000);
        EXPECT_TRUE(waitInfo(name(kRetryRow) + " installed."));
        EXPECT_TRUE(installedVersionIs("2.0"));
        EXPECT_EQ(rangesOf("/pkg/one"), c.ranges);
    }
}

TEST_F(NetworkRetryTest, FaultsNoRetryCuresFailAtOnceWithTheirUsualText) {
    struct Case {
        ServerAnswer answer;
        std::string info;
        std::string log;
    };
    ServerAnswer tooLong;
    tooLong.extend = 2000;
    const Case cases[] = {
        {ServerAnswer::withStatus(404), "Download of " + name(kRetryRow) + " failed: HTTP 404",
         "download " + name(kRetryRow) + ": 404 "},
        {ServerAnswer::withStatus(403), "Download of " + name(kRetryRow) + " failed: HTTP 403",
         "download " + name(kRetryRow) + ": 403 "},
        {tooLong, "Download of " + name(kRetryRow) + " failed: file too big",
         "download " + name(kRetryRow) + ": 0 file too big"},
    };
    openWithOnePiece();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        server->setAnswer("/pkg/one", c.answer);
        server->clearRequests();
        installSelectedRow(kRetryRow, 180000);
        EXPECT_TRUE(waitInfo(c.info));
        EXPECT_TRUE(logHas(c.log)) << logText();
        EXPECT_EQ(server->requestCount("/pkg/one"), 1u);
        EXPECT_TRUE(installedVersionIs("1.0"));
    }
    EXPECT_FALSE(logHasPrefix("retry ")) << logText();
}

// A package served in one piece is held in memory whole: above a fixed
// ceiling it is refused before anything is fetched, whatever size the
// catalogue gives; at the ceiling it is fetched (and here found short).
TEST_F(NetworkRetryTest, AOnePiecePackageAboveTheMemoryCeilingIsRefusedBeforeFetching) {
    acceptOnDrive();
    installOnDrive(folderOf(kRetryRow), "1.0");
    startServer();
    PublishedPackage claimed = publishBytes("/pkg/huge", packageOfSize(1000, "2.0"));
    claimed.size = kOnePieceCeilingBytes + 1;
    publishManifest({pluginLine(knownPlugins[kRetryRow].id, "2.0", folderOf(kRetryRow), claimed)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    server->clearRequests();
    installSelectedRow(kRetryRow, 60000);
    EXPECT_TRUE(waitInfo(name(kRetryRow) + ": package too large. Old version kept."));
    EXPECT_TRUE(logHas("download " + name(kRetryRow) + ": 67108865 bytes, over the one-piece limit of 67108864"))
        << logText();
    EXPECT_EQ(server->requestCount("/pkg/huge"), 0u);
    EXPECT_TRUE(installedVersionIs("1.0"));
    EXPECT_TRUE(installLeftovers().empty());

    claimed.size = kOnePieceCeilingBytes;
    publishManifest({pluginLine(knownPlugins[kRetryRow].id, "2.0", folderOf(kRetryRow), claimed)});
    pressAndWait(kCheck);
    server->clearRequests();
    installSelectedRow(kRetryRow, 60000);
    EXPECT_TRUE(waitInfo("Download of " + name(kRetryRow) + " failed: HTTP 200"));
    EXPECT_EQ(server->requestCount("/pkg/huge"), 1u);
    EXPECT_TRUE(installedVersionIs("1.0"));
}

TEST_F(NetworkRetryTest, ABusyServerIsWaitedForAsItAsks) {
    openWithOnePiece();
    ServerAnswer busy = ServerAnswer::withStatus(503);
    busy.retryAfter = "20";
    server->setSequence("/pkg/one", {busy});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(selectAndWait(kRetryRow));
    std::size_t mark = host.automationCount();
    press(kAction);
    EXPECT_TRUE(waitInfo("Server busy: retrying in 20 s"));
    ASSERT_TRUE(waitButtonsReset(mark, 180000));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(waitInfo(name(kRetryRow) + " installed."));
    EXPECT_TRUE(logHas("retry " + name(kRetryRow) + ": 503 , in 20 s")) << logText();
    EXPECT_GE(took, 0.95);  // 20 s, twenty times faster
    EXPECT_EQ(server->requestCount("/pkg/one"), 2u);
}

TEST_F(NetworkRetryTest, AnOutageDuringChunkOneInstallsWithoutFetchingChunkZeroAgain) {
    // An outage of 20 s (1 s here, where pauses run twenty times faster): the
    // tries after 1, 3, 7 and 15 s fail, the one after 31 s finds the server
    // back, well within the budget of two minutes without progress.
    acceptOnDrive();
    installOnDrive(folderOf(kRetryRow), "1.0");
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/big/", packageOfSize(2 * kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[kRetryRow].id, "2.0", folderOf(kRetryRow), package)});
    ServerAnswer outage = drop(1048576);
    server->setSequence("/pkg/big/1", {outage, [] {
                                           ServerAnswer gone;
                                           gone.outageSeconds = 1;
                                           return gone;
                                       }()});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    installSelectedRow(kRetryRow, 180000);
    EXPECT_TRUE(waitInfo(name(kRetryRow) + " installed."));
    EXPECT_TRUE(installedVersionIs("2.0"));
    EXPECT_EQ(server->requestCount("/pkg/big/0"), 1u);
    EXPECT_EQ(server->requestCount("/pkg/big/2"), 1u);
    const auto chunkOne = rangesOf("/pkg/big/1");
    ASSERT_EQ(chunkOne.size(), 2u);
    EXPECT_EQ(chunkOne[0], "");
    EXPECT_EQ(chunkOne[1], "bytes=1048576-");
    EXPECT_TRUE(logHasPrefix("retry " + name(kRetryRow) + " part 1: 0 ")) << logText();
    EXPECT_TRUE(installLeftovers().empty());
}

TEST_F(NetworkRetryTest, ClosingDuringAPauseEndsAtOnce) {
    unsetenv("VESK_TEST_RETRY_DIVISOR");  // a real 30 s pause
    openWithOnePiece();
    ServerAnswer busy = ServerAnswer::withStatus(503);
    busy.retryAfter = "30";
    server->setAnswer("/pkg/one", busy);
    ASSERT_TRUE(selectAndWait(kRetryRow));
    press(kAction);
    ASSERT_TRUE(waitInfo("Server busy: retrying in 30 s"));
    const auto start = std::chrono::steady_clock::now();
    host.close();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 0.5);
    EXPECT_EQ(server->requestCount("/pkg/one"), 1u);
    EXPECT_TRUE(installedVersionIs("1.0"));
}

TEST_F(NetworkRetryTest, TheChunksAndPackagesOfOneCommandTravelOverOneConnection) {
    acceptOnDrive();
    startServer();
    PublishedPackage chunked = publishChunkedPackage("/pkg/big/", packageOfSize(2 * kChunk + 100, "1.0"));
    publishManifest(
        {pluginLine(knownPlugins[1].id, "1.0", folderOf(1), publishBytes("/pkg/a", packageOfSize(300, "1.0"))),
         pluginLine(knownPlugins[2].id, "1.0", folderOf(2), publishBytes("/pkg/b", packageOfSize(500, "1.0"))),
         pluginLine(knownPlugins[3].id, "1.0", folderOf(3), chunked)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    ASSERT_TRUE(waitText(kSummary, "3 to install"));
    server->clearRequests();

    std::size_t mark = host.automationCount();
    press(kUpdateAll);
    ASSERT_TRUE(waitButtonsReset(mark, 180000));
    EXPECT_TRUE(waitInfo("3 plugin(s) installed."));
    EXPECT_EQ(packageRequests(),
              (std::vector<std::string>{"/pkg/a", "/pkg/b", "/pkg/big/0", "/pkg/big/1", "/pkg/big/2"}));
    EXPECT_EQ(server->connectionCount(), 1u);

    // The next command has a connection of its own: none was kept meanwhile.
    server->clearRequests();
    mark = host.automationCount();
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark, 60000));
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(NetworkRetryTest, TheCheckRetriesBrieflyThenSaysWhatItSaidBefore) {
    acceptOnDrive();
    startServer();
    publishManifest({});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    // One busy answer is waited out.
    server->setSequence("/api/hub/manifest", {ServerAnswer::withStatus(502)});
    server->clearRequests();
    std::size_t mark = host.automationCount();
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark, 60000));
    EXPECT_TRUE(waitInfo("Checked: everything up to date"));
    EXPECT_EQ(server->requestCount("/api/hub/manifest"), 2u);
    EXPECT_TRUE(logHasPrefix("retry manifest: 502 , in 1 s")) << logText();

    // A server that stays busy: about 15 s of tries, then today's message.
    server->setAnswer("/api/hub/manifest", ServerAnswer::withStatus(503));
    server->clearRequests();
    mark = host.automationCount();
    const auto start = std::chrono::steady_clock::now();
    press(kCheck);
    ASSERT_TRUE(waitButtonsReset(mark, 60000));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(waitInfo(server->origin().substr(8) + " answered 503. Try again later."));
    EXPECT_TRUE(logHas("manifest: 503 "));
    EXPECT_GE(server->requestCount("/api/hub/manifest"), 3u);
    EXPECT_LE(took, 15.0);  // 15 s twenty times faster, with room for slow machines
}

}  // namespace
}  // namespace vesk::test
