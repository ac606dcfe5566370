// A chunk's failed attempts often carry bytes of the chunk itself (a
// connection closed or reset early). The next try asks only for the rest,
// and the fingerprint still covers every byte written: the package installs
// when the pieces make the chunk, and never when they do not.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

constexpr int kAttemptsRow = 5;

class ChunkAttemptsTest : public HubTest {
protected:
    static ServerAnswer answer(std::uint64_t shorten, std::uint64_t extend, std::uint64_t cut) {
        ServerAnswer a;
        a.shorten = shorten;
        a.extend = extend;
        a.cut = cut;
        return a;
    }
};

TEST_F(ChunkAttemptsTest, FailedAttemptsAreResumedFromTheBytesTheyBrought) {
    acceptOnDrive();
    installOnDrive(folderOf(kAttemptsRow), "1.0");
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/attempts/", packageOfSize(kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[kAttemptsRow].id, "2.0", folderOf(kAttemptsRow), package)});
    // Chunk 0: closed after 1000 bytes, then a busy server, then the rest.
    ServerAnswer dropped = answer(0, 0, 0);
    dropped.dropAfter = 1000;
    server->setSequence("/pkg/attempts/0", {dropped, ServerAnswer::withStatus(503)});
    // Chunk 1: the connection closes 100 bytes early, then the rest.
    server->setSequence("/pkg/attempts/1", {answer(0, 0, 100)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    installSelectedRow(kAttemptsRow);
    EXPECT_TRUE(waitInfo(name(kAttemptsRow) + " installed."));
    std::vector<std::string> ranges;
    for (const ServerRequest& request : server->requests()) ranges.push_back(request.path + " " + request.range);
    EXPECT_EQ(ranges, (std::vector<std::string>{"/pkg/attempts/0 ", "/pkg/attempts/0 bytes=1000-",
                                                "/pkg/attempts/0 bytes=1000-", "/pkg/attempts/1 ",
                                                "/pkg/attempts/1 bytes=3996-"}));
    EXPECT_EQ(readFile(pluginFolder(folderOf(kAttemptsRow)) + "/plugin.json"), "{\"version\": \"2.0\"}\n");
    EXPECT_EQ(fileSize(pluginFolder(folderOf(kAttemptsRow)) + "/filler"), kChunk + 4096 - 64);
    EXPECT_TRUE(installLeftovers().empty());
}

// The fingerprint covers every byte, the resumed ones too: a chunk that
// changed on the server between two tries is caught.
TEST_F(ChunkAttemptsTest, WrongBytesJoinedByAResumeFailAsDamaged) {
    acceptOnDrive();
    installOnDrive(folderOf(kAttemptsRow), "1.0");
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/attempts/", packageOfSize(kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[kAttemptsRow].id, "2.0", folderOf(kAttemptsRow), package)});
    // Chunk 1's first answer stops halfway until the chunk has changed, then
    // closes after 1000 bytes; the server is away for a moment after that.
    const std::string hold = work.file("hold-chunk-1");
    ASSERT_TRUE(writeFile(hold, ""));
    ServerAnswer cut = answer(0, 0, 0);
    cut.dropAfter = 1000;
    cut.stallFile = hold;
    ServerAnswer gone;
    gone.outageSeconds = 0.3;
    server->setSequence("/pkg/attempts/1", {cut, gone});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    ASSERT_TRUE(selectAndWait(kAttemptsRow));
    std::size_t mark = host.automationCount();
    press(kAction);
    // While its first answer is in flight, chunk 1 changes (same length, other bytes).
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount("/pkg/attempts/1") > 0; },
                                                       std::chrono::seconds(60)));
    const std::string chunkPath = catalogueRoot.path() + "/pkg/attempts/1";
    std::string bytes = readFile(chunkPath);
    ASSERT_EQ(bytes.size(), 4096u);
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5a);
    ASSERT_TRUE(replaceFile(chunkPath, bytes));
    ASSERT_EQ(std::remove(hold.c_str()), 0);
    ASSERT_TRUE(waitButtonsReset(mark, 120000));

    EXPECT_TRUE(waitInfo(name(kAttemptsRow) + ": download damaged. Old version kept."));
    EXPECT_EQ(server->requests().back().range, "bytes=1000-");
    EXPECT_EQ(readFile(pluginFolder(folderOf(kAttemptsRow)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    EXPECT_TRUE(installLeftovers().empty());
}

TEST_F(ChunkAttemptsTest, AChunkOfTheWrongLengthFailsAtOnce) {
    acceptOnDrive();
    installOnDrive(folderOf(kAttemptsRow), "1.0");
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/attempts/", packageOfSize(kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[kAttemptsRow].id, "2.0", folderOf(kAttemptsRow), package)});
    // A whole answer one byte short: no retry makes it the right chunk.
    server->setAnswer("/pkg/attempts/1", answer(1, 0, 0));
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    installSelectedRow(kAttemptsRow);
    EXPECT_TRUE(waitInfo("Download of " + name(kAttemptsRow) + " failed: HTTP 200"));
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/attempts/0", "/pkg/attempts/1"}));
    EXPECT_EQ(readFile(pluginFolder(folderOf(kAttemptsRow)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    // Chunk 0 came whole and stays for the next install.
    EXPECT_EQ(installLeftovers(),
              (std::vector<std::string>{folderOf(kAttemptsRow) + ".dl", folderOf(kAttemptsRow) + ".dl.rec"}));
    EXPECT_EQ(fileSize(pluginFolder(folderOf(kAttemptsRow)) + ".dl"), kChunk);
}

TEST_F(ChunkAttemptsTest, AChunkThatKeepsFailingEndsWhenTheBudgetIsSpent) {
    acceptOnDrive();
    installOnDrive(folderOf(kAttemptsRow), "1.0");
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/attempts/", packageOfSize(kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[kAttemptsRow].id, "2.0", folderOf(kAttemptsRow), package)});
    server->setAnswer("/pkg/attempts/1", ServerAnswer::withStatus(503));
    // The two minutes pass in 2.4 s. A try's own time counts fifty times
    // over too: at a few milliseconds, it still leaves the pauses the budget.
    setenv("VESK_TEST_RETRY_DIVISOR", "50", 1);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    installSelectedRow(kAttemptsRow);
    EXPECT_TRUE(waitInfo("Download of " + name(kAttemptsRow) + " failed: HTTP 503"));
    const std::vector<std::string> messages = logMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "download " + name(kAttemptsRow) + " part 1: 503 "),
              messages.end());
    // 1, 2, 4, 8, 16, 30, 30 s (and perhaps one more) fit in the two minutes.
    const std::size_t tries = server->requestCount("/pkg/attempts/1");
    EXPECT_GE(tries, 7u);
    EXPECT_LE(tries, 9u);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "retry " + name(kAttemptsRow) + " part 1: 503 , in 1 s"),
              messages.end());
    EXPECT_EQ(readFile(pluginFolder(folderOf(kAttemptsRow)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    // Chunk 0, whole, stays with its record for the next install; nothing of chunk 1 does.
    EXPECT_EQ(installLeftovers(),
              (std::vector<std::string>{folderOf(kAttemptsRow) + ".dl", folderOf(kAttemptsRow) + ".dl.rec"}));
    EXPECT_EQ(fileSize(pluginFolder(folderOf(kAttemptsRow)) + ".dl"), kChunk);
}

}  // namespace
}  // namespace vesk::test
