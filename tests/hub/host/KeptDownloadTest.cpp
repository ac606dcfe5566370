// Chunked downloads kept across restarts: whole chunks stay with a record
// beside the ".dl" when the hub is closed or a download fails, the next
// install of the same package fetches only what is missing, anything that
// does not match starts over, and kept downloads go once of no more use.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "installer/DownloadRecord.h"
#include "tests/hub/HubFixture.h"
#include "tests/support/ExfatDrive.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class KeptDownloadTest : public HubTest {
protected:
    std::string download(int row) const { return pluginFolder(folderOf(row)) + ".dl"; }
    std::string record(int row) const { return download(row) + ".rec"; }

    // Whole chunks the record of row names; -1 when it has no valid record.
    long long recordedChunks(int row) const {
        DownloadRecord read;
        return readDownloadRecord(record(row), read) ? static_cast<long long>(read.wholeChunks) : -1;
    }

    // Closes the hub and opens it again in this process, as after a restart.
    void reopenHub() {
        host.close();
        std::string error;
        ASSERT_TRUE(host.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
    }

    // Closes the hub while chunk 2 of 3 arrives, opens it again and installs:
    // only chunk 2 comes from the server.
    void closeAtChunkTwoThenResume() {
        acceptOnDrive();
        installOnDrive(folderOf(3), "1.0");
        startServer();
        const std::vector<std::uint8_t> bytes = packageOfSize(2 * kChunk + 5000, "2.0");
        const PublishedPackage package = publishChunkedPackage("/pkg/three/", bytes);
        publishManifest({pluginLine(knownPlugins[3].id, "2.0", folderOf(3), package)});
        ServerAnswer stall;
        stall.stallSeconds = 60;
        server->setAnswer("/pkg/three/2", stall);
        openHub();
        ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));

        ASSERT_TRUE(selectAndWait(3));
        press(kAction);
        ASSERT_TRUE(waitInfo("Downloading " + name(3) + ": 66%", 60000));
        // Chunk 1 is written while chunk 2 is fetched, and recorded once on the medium.
        ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount("/pkg/three/2") > 0; },
                                                           std::chrono::seconds(60)));
        ASSERT_TRUE(
            mpc::testhost::HostedPlugin::waitUntil([&] { return recordedChunks(3) == 2; }, std::chrono::seconds(60)));
        const auto before = std::chrono::steady_clock::now();
        host.close();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

        // What stayed: the whole chunks and a record naming them, not one byte more.
        const long long kept = recordedChunks(3);
        ASSERT_EQ(kept, 2);
        EXPECT_EQ(fileSize(download(3)), static_cast<std::uint64_t>(kept) * kChunk);
        EXPECT_EQ(readFile(pluginFolder(folderOf(3)) + "/plugin.json"), "{\"version\": \"1.0\"}\n");
        EXPECT_TRUE(logHas("download " + name(3) + ": kept " + std::to_string(kept) + " of 3 parts"));

        server->clearFaults();
        server->clearRequests();
        const std::size_t checks = checkOutcomeLines();
        std::string error;
        ASSERT_TRUE(host.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
        ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
        ASSERT_TRUE(waitStartUpCheck(checks));
        // Start-up keeps a download with a valid record.
        EXPECT_TRUE(fileExists(download(3)));
        installSelectedRow(3);
        EXPECT_TRUE(waitInfo(name(3) + " installed."));
        std::vector<std::string> expected;
        for (long long i = kept; i < 3; ++i) expected.push_back("/pkg/three/" + std::to_string(i));
        EXPECT_EQ(packageRequests(), expected);
        EXPECT_TRUE(logHas("download " + name(3) + ": resuming at part " + std::to_string(kept)));
        EXPECT_EQ(readFile(pluginFolder(folderOf(3)) + "/plugin.json"), "{\"version\": \"2.0\"}\n");
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
    }
};

// Closed while chunk 2 of 3 arrives, opened again and touched again: chunks 0
// and 1 come from the drive (hashed again), only chunk 2 from the server, and
// the percentage of what was kept shows at once.
TEST_F(KeptDownloadTest, ClosedAtChunkTwoOfThreeOnlyChunkTwoIsFetchedAgain) { closeAtChunkTwoThenResume(); }

// The same on an exFAT drive, as the MPC's removable drives are.
class KeptDownloadOnExfatTest : public KeptDownloadTest {
protected:
    void SetUp() override {
        KeptDownloadTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(exfat.mounted()) << exfat.error();
        useDriveAt(exfat.path());
    }
    void TearDown() override {
        KeptDownloadTest::TearDown();
        EXPECT_TRUE(exfat.unmount());
    }
    ExfatDrive exfat{512ull * 1048576};
};

TEST_F(KeptDownloadOnExfatTest, ClosedAtChunkTwoOfThreeOnlyChunkTwoIsFetchedAgain) { closeAtChunkTwoThenResume(); }

// A kept download goes on only for the very package it was: anything else
// starts over from chunk 0, and the install still succeeds with nothing left.
TEST_F(KeptDownloadTest, AKeptDownloadThatDoesNotMatchStartsOver) {
    acceptOnDrive();
    startServer();
    const std::vector<std::uint8_t> bytes = packageOfSize(kChunk + 3000, "2.0");
    const PublishedPackage package = publishChunkedPackage("/pkg/two/", bytes);
    // The same bytes described as another version would describe them.
    PublishedPackage otherFingerprint = package;
    otherFingerprint.fingerprint[0] = otherFingerprint.fingerprint[0] == 'a' ? 'b' : 'a';
    PublishedPackage otherUrl = package;
    otherUrl.url = "/pkg/two-old/";
    PublishedPackage otherSize = package;
    otherSize.size += 1;

    const int row = 5;
    const std::string dl = pluginFolder(folderOf(row)) + ".dl";
    const struct {
        const char* what;
        std::function<void()> keep;
        std::vector<std::string> requests;
    } cases[] = {
        // The one case that goes on: it shows the others could have, too.
        {"the same package", [&] { keepDownloadOnDrive(folderOf(row), package, bytes, 1, 700); }, {"/pkg/two/1"}},
        {"another fingerprint",
         [&] { keepDownloadOnDrive(folderOf(row), otherFingerprint, bytes, 1); },
         {"/pkg/two/0", "/pkg/two/1"}},
        {"another URL", [&] { keepDownloadOnDrive(folderOf(row), otherUrl, bytes, 1); }, {"/pkg/two/0", "/pkg/two/1"}},
        {"another size",
         [&] { keepDownloadOnDrive(folderOf(row), otherSize, bytes, 1); },
         {"/pkg/two/0", "/pkg/two/1"}},
        {"a download shorter than its whole chunks",
         [&] {
             keepDownloadOnDrive(folderOf(row), package, bytes, 1);
             ASSERT_EQ(::truncate(dl.c_str(), static_cast<off_t>(kChunk - 1)), 0);
         },
         {"/pkg/two/0", "/pkg/two/1"}},
        {"a download longer than the package",
         [&] {
             keepDownloadOnDrive(folderOf(row), package, bytes, 1);
             ASSERT_EQ(::truncate(dl.c_str(), static_cast<off_t>(package.size + 1)), 0);
         },
         {"/pkg/two/0", "/pkg/two/1"}},
        {"a damaged record",
         [&] {
             keepDownloadOnDrive(folderOf(row), package, bytes, 1);
             std::string text = readFile(dl + ".rec");
             text[text.find("whole 1") + 6] = '2';
             ASSERT_TRUE(writeFile(dl + ".rec", text));
         },
         {"/pkg/two/0", "/pkg/two/1"}},
        {"kept chunks whose bytes are wrong",
         [&] {
             std::vector<std::uint8_t> wrong = bytes;
             wrong[100] ^= 1;
             keepDownloadOnDrive(folderOf(row), package, wrong, 1);
         },
         {"/pkg/two/1"}},
    };
    publishManifest({pluginLine(knownPlugins[row].id, "2.0", folderOf(row), package)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    // Selected once: every install of the row shows its own messages from its first step on.
    ASSERT_TRUE(selectAndWait(row));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(pluginFolder(folderOf(row)));
        c.keep();
        server->clearRequests();
        pressAndWait(kAction);
        EXPECT_EQ(packageRequests(), c.requests);
        // Wrong kept bytes are caught by the fingerprint over every byte.
        const bool damaged = std::string(c.what) == "kept chunks whose bytes are wrong";
        EXPECT_TRUE(
            waitInfo(damaged ? name(row) + ": download damaged. Old version kept." : name(row) + " installed."));
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
    }
}

// A kept download goes with its plug-in, and when a check finds its package
// no longer offered; one still offered stays. So do kept stagings.
TEST_F(KeptDownloadTest, KeptDownloadsGoWhenUninstalledOrNoLongerOffered) {
    acceptOnDrive();
    startServer();
    const std::vector<std::uint8_t> bytes = packageOfSize(kChunk + 3000, "2.0");
    const PublishedPackage offered = publishChunkedPackage("/pkg/two/", bytes);
    PublishedPackage withdrawn = offered;
    withdrawn.url = "/pkg/withdrawn/";
    // Row 1: offered, and uninstalled below. Row 2: offered, stays. Row 4: its
    // package was replaced by another. Row 6: no longer in the catalogue at all.
    installOnDrive(folderOf(1), "1.0");
    keepDownloadOnDrive(folderOf(1), offered, bytes, 1);
    keepDownloadOnDrive(folderOf(2), offered, bytes, 1);
    keepDownloadOnDrive(folderOf(4), withdrawn, bytes, 1);
    keepDownloadOnDrive(folderOf(6), withdrawn, bytes, 1);
    // Rows 7 and 8: staged files an install with an index kept, of a package
    // the catalogue no longer offers and of one it still offers.
    const auto keepStaging = [this](int row, const PublishedPackage& package) {
        DownloadRecord kept;
        kept.url = catalogueOrigin + package.url;
        kept.size = package.size;
        kept.fingerprint = package.fingerprint;
        kept.chunkSize = 1048576;
        ASSERT_TRUE(writeFilesUnder(pluginFolder(folderOf(row)) + ".part", {{"Presets/kept.fxp", "staged"}}));
        ASSERT_TRUE(writeDownloadRecord(pluginFolder(folderOf(row)) + ".part.rec", kept));
    };
    keepStaging(7, withdrawn);
    keepStaging(8, offered);
    publishManifest({pluginLine(knownPlugins[1].id, "2.0", folderOf(1), offered),
                     pluginLine(knownPlugins[2].id, "2.0", folderOf(2), offered),
                     pluginLine(knownPlugins[4].id, "2.0", folderOf(4), offered),
                     pluginLine(knownPlugins[7].id, "2.0", folderOf(7), offered),
                     pluginLine(knownPlugins[8].id, "2.0", folderOf(8), offered)});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    ASSERT_TRUE(waitText(kFirstState + 1, "Update"));

    for (int row : {4, 6}) {
        EXPECT_FALSE(fileExists(download(row))) << row;
        EXPECT_FALSE(fileExists(record(row))) << row;
        EXPECT_TRUE(logHas("removed download " + folderOf(row) + ".dl: no longer offered")) << row;
    }
    for (int row : {1, 2}) EXPECT_EQ(recordedChunks(row), 1) << row;
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(7)) + ".part"));
    EXPECT_FALSE(fileExists(pluginFolder(folderOf(7)) + ".part.rec"));
    EXPECT_TRUE(logHas("removed download " + folderOf(7) + ".part: no longer offered")) << logText();
    EXPECT_TRUE(fileExists(pluginFolder(folderOf(8)) + ".part/Presets/kept.fxp"));
    EXPECT_TRUE(fileExists(pluginFolder(folderOf(8)) + ".part.rec"));

    ASSERT_TRUE(selectAndWait(1));
    for (int touch = 0; touch < 2; ++touch) {
        const std::size_t mark = host.automationCount();
        press(kUninstall);
        ASSERT_TRUE(waitButtonsReset(mark));
    }
    ASSERT_TRUE(waitInfo(name(1) + " removed."));
    EXPECT_FALSE(fileExists(download(1)));
    EXPECT_FALSE(fileExists(record(1)));
    EXPECT_EQ(recordedChunks(2), 1);
}

// Start-up keeps a download its record describes and removes every other
// download file, record and half-written record, with a log line each.
TEST_F(KeptDownloadTest, StartUpKeepsOnlyDownloadsWithAValidRecord) {
    acceptOnDrive();
    startServer();
    const std::vector<std::uint8_t> bytes = packageOfSize(kChunk + 3000, "2.0");
    const PublishedPackage package = publishChunkedPackage("/pkg/two/", bytes);
    std::vector<std::vector<std::string>> lines;
    for (int row = 1; row <= 6; ++row) lines.push_back(pluginLine(knownPlugins[row].id, "2.0", folderOf(row), package));
    // Start-up tidies before any check: no catalogue answers here.
    publishManifest(lines);
    keepDownloadOnDrive(folderOf(1), package, bytes, 1, 2000);   // valid, with part of the next chunk
    ASSERT_TRUE(writeFile(download(2), std::string(100, 'x')));  // no record
    keepDownloadOnDrive(folderOf(3), package, bytes, 1);
    ASSERT_TRUE(writeFile(record(3), "vesk-download 1\nurl https"));  // a torn record
    keepDownloadOnDrive(folderOf(4), package, bytes, 1);
    ::unlink(download(4).c_str());  // a record alone
    keepDownloadOnDrive(folderOf(5), package, bytes, 1);
    ASSERT_EQ(::truncate(download(5).c_str(), 10), 0);   // shorter than its record says
    ASSERT_TRUE(writeFile(record(6) + ".new", "half"));  // a record being written
    server->stop();

    openHub();
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return logText().find("manifest:") != std::string::npos; },
                                                       std::chrono::seconds(60)));
    EXPECT_EQ(recordedChunks(1), 1);
    EXPECT_EQ(fileSize(download(1)), kChunk + 2000);
    EXPECT_EQ(installLeftovers(), (std::vector<std::string>{folderOf(1) + ".dl", folderOf(1) + ".dl.rec"}));
    for (const std::string& gone : {folderOf(2) + ".dl", folderOf(3) + ".dl", folderOf(5) + ".dl"})
        EXPECT_TRUE(logHas("removed stale download " + gone)) << gone;
    for (const std::string& gone : {folderOf(4) + ".dl.rec", folderOf(6) + ".dl.rec.new"})
        EXPECT_TRUE(logHas("removed stale download record " + gone)) << gone;
}

// An exception inside the chunk loop (out of memory, say) leaves no open,
// locked download behind: the worker reports it, and the next install of the
// same plug-in works, going on from what was whole.
TEST_F(KeptDownloadTest, AnExceptionInsideTheChunkLoopLeavesAUsableDownload) {
    acceptOnDrive();
    startServer();
    // A throw before chunk 0 needs no more than one chunk; one before chunk 2, three.
    const PublishedPackage onePart = publishChunkedPackage("/pkg/one/", packageOfSize(3000, "2.0"));
    const PublishedPackage threeParts = publishChunkedPackage("/pkg/three/", packageOfSize(2 * kChunk + 3000, "2.0"));
    publishManifest({pluginLine(knownPlugins[7].id, "2.0", folderOf(7), onePart),
                     pluginLine(knownPlugins[8].id, "2.0", folderOf(8), threeParts)});
    const std::string request = work.file("chunk-failure");
    ::setenv("VESK_TEST_CHUNK_FAILURE_FILE", request.c_str(), 1);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    const struct {
        int row;
        const char* failure;
        long long kept;  // whole chunks recorded after the throw (-1: no record)
        const char* url;
        long long chunks;
    } cases[] = {
        // Thrown before chunk 0: nothing whole, nothing kept.
        {7, "bad_alloc 0", -1, "/pkg/one/", 1},
        // Thrown before chunk 2 is fetched: chunk 0 is whole and recorded
        // (chunk 1 was just handed to the writer and can hardly be whole yet).
        {8, "length_error 2", 1, "/pkg/three/", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        ASSERT_TRUE(writeFile(request, std::string(c.failure) + "\n"));
        installSelectedRow(c.row);
        EXPECT_TRUE(waitInfo(c.row == 7 ? "Failed: out of memory. Try again." : "Failed: internal error. Try again."));
        EXPECT_FALSE(fileExists(request));
        const long long kept = recordedChunks(c.row);
        if (c.kept < 0) {
            EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
        } else {
            EXPECT_GE(kept, c.kept);
            EXPECT_GE(fileSize(download(c.row)), static_cast<std::uint64_t>(kept) * kChunk);
        }
        // The file is neither open nor locked: the next install has it, and
        // fetches exactly what the record did not name. The row is still selected.
        server->clearRequests();
        pressAndWait(kAction);
        EXPECT_TRUE(waitInfo(name(c.row) + " installed."));
        std::vector<std::string> expected;
        for (long long i = kept < 0 ? 0 : kept; i < c.chunks; ++i) expected.push_back(c.url + std::to_string(i));
        EXPECT_EQ(packageRequests(), expected);
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
    }
}

// A press ends the worker's idle pause at once: with the pause made a minute
// long, the command still runs, and the close still ends, in seconds.
TEST_F(KeptDownloadTest, APressOrACloseEndsTheIdlePause) {
    ::setenv("VESK_TEST_IDLE_PAUSE_MS", "60000", 1);
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1).", 60000));
    // Idle now, in its long pause. A selection is served at once: it closes the open list...
    host.setParameter(kPluginList, 1.0f);
    ASSERT_EQ(host.parameterDisplay(kPluginList), "Open");
    const auto selected = std::chrono::steady_clock::now();
    select(4);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return host.parameterDisplay(kPluginList) == "Closed"; },
                                                       std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - selected, std::chrono::seconds(30));
    // ...and so is a press.
    const auto pressed = std::chrono::steady_clock::now();
    const std::size_t mark = host.automationCount();
    press(kAccept);
    ASSERT_TRUE(waitButtonsReset(mark, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(30));
    EXPECT_TRUE(fileExists(hubFolder + "/licence-accepted.txt"));
    // The close wakes the worker too.
    const auto closing = std::chrono::steady_clock::now();
    host.close();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(20));
}

}  // namespace
}  // namespace vesk::test
