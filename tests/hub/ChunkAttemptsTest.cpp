// A chunk's failed attempts often carry bytes of the chunk itself (cut
// short, too long, a connection closed early). The fingerprint must cover
// only the attempt that was written: the package installs once a good answer
// follows, and never when the only good-looking bytes came from failures.
#include <sys/stat.h>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kChunk = 16777216;
constexpr int kRow = 5;

class ChunkAttemptsTest : public HubTest {
protected:
    std::string name() const { return knownPlugins[kRow].displayName; }

    void installSelectedRow() {
        ASSERT_TRUE(selectAndWait(kRow));
        std::size_t mark = host.automationCount();
        press(kAction);
        ASSERT_TRUE(waitButtonsReset(mark, 120000));
    }

    static std::uint64_t fileSize(const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }

    static ServerAnswer answer(std::uint64_t shorten, std::uint64_t extend, std::uint64_t cut) {
        ServerAnswer a;
        a.shorten = shorten;
        a.extend = extend;
        a.cut = cut;
        return a;
    }
};

TEST_F(ChunkAttemptsTest, BytesOfFailedAttemptsNeverReachTheFingerprint) {
    acceptOnDrive();
    installOnDrive(folderOf(kRow), "1.0");
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/attempts/", packageOfSize(kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[kRow].id, "2.0", folderOf(kRow), package)});
    // Chunk 0: one byte short, then ten bytes too many, then whole.
    server->setSequence("/pkg/attempts/0", {answer(1, 0, 0), answer(0, 10, 0)});
    // Chunk 1: the connection closes 100 bytes early, then whole.
    server->setSequence("/pkg/attempts/1", {answer(0, 0, 100)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    server->clearRequests();

    installSelectedRow();
    EXPECT_TRUE(waitInfo(name() + " installed."));
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/attempts/0", "/pkg/attempts/0", "/pkg/attempts/0",
                                                           "/pkg/attempts/1", "/pkg/attempts/1"}));
    EXPECT_EQ(readFile(pluginFolder(folderOf(kRow)) + "/plugin.json"), "{\"version\": \"2.0\"}\n");
    EXPECT_EQ(fileSize(pluginFolder(folderOf(kRow)) + "/filler"), kChunk + 4096 - 64);
    EXPECT_TRUE(installLeftovers().empty());
}

TEST_F(ChunkAttemptsTest, ThreeFailedAttemptsInstallNothing) {
    acceptOnDrive();
    installOnDrive(folderOf(kRow), "1.0");
    startServer();
    PublishedPackage package = publishChunkedPackage("/pkg/attempts/", packageOfSize(kChunk + 4096, "2.0"));
    publishManifest({pluginLine(knownPlugins[kRow].id, "2.0", folderOf(kRow), package)});
    // Every answer of chunk 1 is one byte short: the chunk is never whole.
    server->setAnswer("/pkg/attempts/1", answer(1, 0, 0));
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    server->clearRequests();

    installSelectedRow();
    EXPECT_TRUE(waitInfo("Download of " + name() + " failed: HTTP 200"));
    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/attempts/0", "/pkg/attempts/1", "/pkg/attempts/1",
                                                           "/pkg/attempts/1"}));
    EXPECT_EQ(readFile(pluginFolder(folderOf(kRow)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
    // Chunk 0, whole, stays with its record for the next install; nothing of chunk 1 does.
    EXPECT_EQ(installLeftovers(), (std::vector<std::string>{folderOf(kRow) + ".dl", folderOf(kRow) + ".dl.rec"}));
    EXPECT_EQ(fileSize(pluginFolder(folderOf(kRow)) + ".dl"), kChunk);
}

}  // namespace
}  // namespace vesk::test
