// Broken and hostile catalogue servers, all on loopback: answers slower than
// the time limits, cut connections, redirect loops and chains, certificates
// of another authority, for another host or long expired, a catalogue
// replayed from an older signed one, a chunk that changes during a download
// and a package swapped on the way. The user is told in the hub's words, the
// held catalogue and every installed version stay, and nothing is installed
// that does not match its signed fingerprint.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/hub/HubFixture.h"
#include "tests/hub/ScenarioTally.h"
#include "tests/support/HubTestEnvironment.h"
#include "tests/support/PlainListener.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeSnapshot.h"

namespace vesk::test {
namespace {

// Whether the two lines of "info", read together, show message: whole, or
// its beginning when it was too long and ends in "...".
bool shows(const std::string& shown, const std::string& message) {
    const std::string dots = "...";
    if (shown.size() > dots.size() && shown.compare(shown.size() - dots.size(), dots.size(), dots) == 0)
        return message.compare(0, shown.size() - dots.size(), shown, 0, shown.size() - dots.size()) == 0 &&
               message.size() > shown.size() - dots.size();
    return shown == message;
}

class HostileServerTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        // Full limits while the hub starts; a test shortens them once the hub is idle.
        setenv("VESK_TEST_TIME_LIMIT_DIVISOR", "1", 1);
        // These failures are about what is kept, not how often it is tried:
        // pauses of a millisecond, and a budget spent after the first try.
        setenv("VESK_TEST_RETRY_DIVISOR", "1000", 1);
    }

    // The transfer limits are read at every transfer. The hub must be idle
    // (no command running) when they change, so that no transfer reads them meanwhile.
    static void divideTimeLimitsBy(int divisor) {
        setenv("VESK_TEST_TIME_LIMIT_DIVISOR", std::to_string(divisor).c_str(), 1);
    }

    std::string host_() const { return server->origin().substr(std::string("https://").size()); }

    // An installed 1.0 with the user's presets; answers its tree.
    TreeSnapshot layOldVersion(int row) {
        TreeSnapshot tree = {{"plugin.json", "{\"version\": \"1.0\"}\n"},
                             {"Vesk Module.so", "old code"},
                             {"Presets/", ""},
                             {"Presets/Mine.preset", "user preset " + std::to_string(row)}};
        EXPECT_TRUE(writeTree(pluginFolder(folderOf(row)), tree));
        return tree;
    }
};

TEST_F(HostileServerTest, CheckFailuresKeepTheHeldCatalogue) {
    ScenarioTally tally("hostile-check");
    acceptOnDrive();
    startServer();
    const PublishedPackage package = publishPackage("/pkg/a", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    publishManifest({pluginLine(knownPlugins[1].id, "1.0", folderOf(1), package)}, "2026-11-20");
    const std::string manifest = readFile(catalogueRoot.path() + "/api/hub/manifest");
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    ASSERT_TRUE(waitText(kSummary, "1 to install"));  // the summary follows the message

    auto answer = [](auto set) {
        ServerAnswer a;
        set(a);
        return a;
    };
    const std::string noAnswer = "No internet. Is the MPC on Wi-Fi?";
    const std::string silent = host_() + " not reachable. Try again later.";
    const std::string lost = "Connection lost midway. Try again later.";
    const std::string notVerified = "List from " + host_() + " not verified. Nothing changed.";
    const struct {
        const char* what;
        int divisor;  // of the 20-second limit: half a second
        ServerAnswer answer;
        std::string info;
        std::string logStart;
        std::string logPart;  // also in the log line: libcurl's reason
    } cases[] = {
        {"answer later than the limit", 40, answer([](ServerAnswer& a) { a.delaySeconds = 3; }), silent, "manifest: 0 ",
         "timed out"},
        {"body stalls past the limit", 40, answer([](ServerAnswer& a) { a.stallSeconds = 3; }), lost, "manifest: 0 ",
         "timed out"},
        {"connection cut", 1, answer([](ServerAnswer& a) { a.cut = 40; }), lost, "manifest: 0 ", ""},
        {"redirect loop", 1, answer([](ServerAnswer& a) { a.redirectLoop = true; }), noAnswer, "manifest: 0 ",
         "redirect"},
        {"six redirects", 1, answer([](ServerAnswer& a) { a.redirects = 6; }), noAnswer, "manifest: 0 ", "redirect"},
        {"a redirect status with nowhere to go", 1, ServerAnswer::withStatus(302),
         host_() + " answered 302. Try again later.", "manifest: 302 ", ""},
        {"cut short by the server", 1, answer([](ServerAnswer& a) { a.shorten = 60; }), notVerified,
         "manifest: signature refusee", ""},
        {"empty answer", 1, ServerAnswer::withBody(200, ""), notVerified, "manifest: signature refusee", ""},
        {"a sign-in page", 1, ServerAnswer::withBody(200, "<html><body>Sign in to the lounge Wi-Fi</body></html>"),
         notVerified, "manifest: signature refusee", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->setAnswer("/api/hub/manifest", c.answer);
        divideTimeLimitsBy(c.divisor);
        pressAndWait(kCheck);
        divideTimeLimitsBy(1);
        const bool said = waitInfo(c.info);
        const std::string log = lastLogMessage();
        const bool logged = log.rfind(c.logStart, 0) == 0 && contains(log, c.logPart) &&
                            (c.logStart != "manifest: 0 " || log.size() > c.logStart.size());
        EXPECT_TRUE(said) << infoMessage();
        EXPECT_TRUE(logged) << log;
        EXPECT_EQ(text(kCheckInfo), "Check failed: see the message b");
        EXPECT_EQ(text(kSummary), "1 to install");  // the catalogue held before
        tally.record(said && logged && text(kSummary) == "1 to install");
    }

    // Five redirects are still followed, and the catalogue is taken.
    server->setAnswer("/api/hub/manifest", answer([](ServerAnswer& a) { a.redirects = 5; }));
    ASSERT_TRUE(replaceFile(catalogueRoot.path() + "/api/hub/manifest", manifest));
    pressAndWait(kCheck);
    EXPECT_TRUE(waitInfo("Checked: everything up to date"));
    EXPECT_EQ(lastLogMessage(), catalogueTaken("2026-11-20"));
}

TEST_F(HostileServerTest, DownloadFailuresKeepTheOldVersion) {
    ScenarioTally tally("hostile-download");
    acceptOnDrive();
    startServer();

    // The same package 2.0 everywhere; the tampered copy has the same size.
    const std::vector<std::uint8_t> bytes = packageOfSize(5000, "2.0");
    std::vector<std::uint8_t> tampered = bytes;
    tampered[bytes.size() - 1] ^= 0x01;
    TempDir elsewhere("vesk-elsewhere");
    ASSERT_TRUE(makeFolders(elsewhere.path() + "/pkg"));
    ASSERT_TRUE(writeFile(elsewhere.path() + "/pkg/p", bytes));
    TempDir swapped("vesk-swapped");
    ASSERT_TRUE(makeFolders(swapped.path() + "/pkg"));
    ASSERT_TRUE(writeFile(swapped.path() + "/pkg/p", tampered));
    CatalogueServer otherHost(elsewhere.path(), ServerCertificate::OtherHost);
    CatalogueServer otherAuthority(elsewhere.path(), ServerCertificate::OtherAuthority);
    CatalogueServer expired(elsewhere.path(), ServerCertificate::Expired);
    CatalogueServer validElsewhere(elsewhere.path());
    CatalogueServer swapping(swapped.path());
    PlainListener plain;  // never answers: a followed hop would wait for the time limit
    for (bool running : {otherHost.isRunning(), otherAuthority.isRunning(), expired.isRunning(),
                         validElsewhere.isRunning(), swapping.isRunning(), plain.isListening()})
        ASSERT_TRUE(running);

    auto answer = [](auto set) {
        ServerAnswer a;
        set(a);
        return a;
    };
    auto redirectTo = [](const std::string& url) {
        ServerAnswer a;
        a.location = url;
        return a;
    };
    const struct {
        const char* what;
        bool chunked;
        int divisor;
        ServerAnswer answer;
        std::string failure;  // after "Download of <name> failed: ", or the whole message when it holds ": "
        bool installs;
    } cases[] = {
        // In one piece: 300 s, half a second once divided.
        // Held before the first byte: a stall midway brings bytes on every try,
        // which the hub rightly goes on resuming (the retry tests cover that).
        {"answer held past the limit", false, 600, answer([](ServerAnswer& a) { a.delaySeconds = 4; }), "timed out",
         false},
        {"connection cut", false, 1, answer([](ServerAnswer& a) { a.cut = 100; }), "", false},
        {"redirect loop", false, 1, answer([](ServerAnswer& a) { a.redirectLoop = true; }), "redirect", false},
        {"six redirects", false, 1, answer([](ServerAnswer& a) { a.redirects = 6; }), "redirect", false},
        {"to a certificate for another host", false, 1, redirectTo(otherHost.url("/pkg/p")), "", false},
        {"to a certificate of another authority", false, 1, redirectTo(otherAuthority.url("/pkg/p")), "", false},
        {"to an expired certificate", false, 1, redirectTo(expired.url("/pkg/p")), "expired", false},
        {"to another server with other bytes", false, 1, redirectTo(swapping.url("/pkg/p")),
         ": download damaged (fingerprint mismatch). Old version kept.", false},
        {"to plain http", false, 600, redirectTo(plain.url("/pkg/p")), "", false},
        {"five redirects", false, 1, answer([](ServerAnswer& a) { a.redirects = 5; }), "", true},
        {"to a sound server elsewhere", false, 1, redirectTo(validElsewhere.url("/pkg/p")), "", true},
        // In chunks: 120 s a try, half a second once divided, three tries.
        {"chunk held past the limit", true, 240, answer([](ServerAnswer& a) { a.delaySeconds = 4; }), "timed out",
         false},
        {"chunk cut three times", true, 1, answer([](ServerAnswer& a) { a.cut = 100; }), "", false},
        {"chunk in a redirect loop", true, 1, answer([](ServerAnswer& a) { a.redirectLoop = true; }), "redirect",
         false},
        {"chunk to plain http", true, 240, redirectTo(plain.url("/pkg/p")), "", false},
        {"chunk far too long", true, 1, answer([](ServerAnswer& a) { a.extend = 1025; }), "file too big", false},
        {"chunk from another server with other bytes", true, 1, redirectTo(swapping.url("/pkg/p")),
         ": download damaged. Old version kept.", false},
    };
    // One row offers the package in one piece, another in chunks; each case
    // answers that row's package its own way, over the old version laid anew.
    constexpr int kOnePieceRow = 5;
    constexpr int kChunkedRow = 6;
    const std::string onePiecePath = "/pkg/one";
    const std::string chunkedPath = "/pkg/parts/";
    publishManifest(
        {pluginLine(knownPlugins[kOnePieceRow].id, "2.0", folderOf(kOnePieceRow), publishBytes(onePiecePath, bytes)),
         pluginLine(knownPlugins[kChunkedRow].id, "2.0", folderOf(kChunkedRow),
                    publishChunkedPackage(chunkedPath, bytes))});
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());

    int selected = -1;
    for (const auto& c : cases) {
        const int row = c.chunked ? kChunkedRow : kOnePieceRow;
        SCOPED_TRACE(c.what);
        const std::string folder = pluginFolder(folderOf(row));
        ASSERT_TRUE(removeTree(folder));
        const TreeSnapshot before = layOldVersion(row);
        server->setAnswer(c.chunked ? chunkedPath + "0" : onePiecePath, c.answer);
        // The row stays selected from one case to the next: every install
        // shows its own messages from its first step on.
        if (row != selected) {
            ASSERT_TRUE(selectAndWait(row));
            selected = row;
        }
        divideTimeLimitsBy(c.divisor);
        pressAndWait(kAction);
        divideTimeLimitsBy(1);
        const std::string message = infoMessage();
        const std::string log = lastLogMessage();
        bool right = false;
        if (c.installs) {
            right =
                message == name(row) + " installed." && readFile(folder + "/plugin.json") == "{\"version\": \"2.0\"}\n";
        } else if (c.failure.rfind(": ", 0) == 0) {
            const std::string reason = c.chunked ? "b2" : "download damaged (fingerprint mismatch)";
            right = shows(message, name(row) + c.failure) && log == "install " + name(row) + ": " + reason;
        } else {
            // libcurl's reason, which the two lines of "info" may cut, is read whole in the log.
            const std::string start = "Download of " + name(row) + " failed: ";
            const std::string logStart = "download " + name(row) + (c.chunked ? " part 0: 0 " : ": 0 ");
            right = message.rfind(start, 0) == 0 && message.size() > start.size() && !contains(message, "HTTP ") &&
                    log.rfind(logStart, 0) == 0 && log.size() > logStart.size() && contains(log, c.failure) &&
                    shows(message, start + log.substr(logStart.size()));
        }
        EXPECT_TRUE(right) << "info: " << message << "\nlog: " << log;
        EXPECT_FALSE(plain.wasConnected());
        const TreeSnapshot now = snapshotTree(folder);
        const bool kept = c.installs || treeDifference(now, before).empty();
        EXPECT_TRUE(kept) << treeDifference(now, before);
        EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
        tally.record(right && kept && installLeftovers().empty(), c.installs ? 0 : bytesMissing(now, before));
    }
}

// A catalogue server whose own certificate cannot be trusted: nothing is taken from it.
class CertificateTest : public HostileServerTest, public ::testing::WithParamInterface<ServerCertificate> {
protected:
    // Part of libcurl's reason in the log line: the refusal is the one meant.
    static std::string reasonOf(ServerCertificate certificate) {
        switch (certificate) {
            case ServerCertificate::OtherAuthority: return "local issuer";
            case ServerCertificate::OtherHost: return "subject name";
            case ServerCertificate::Expired: return "expired";
            default: return "?";
        }
    }
};

TEST_P(CertificateTest, NoCatalogueAndNoInstallFromAnUntrustedServer) {
    ScenarioTally tally("hostile-certificate");
    acceptOnDrive();
    CatalogueServer untrusted(catalogueRoot.path(), GetParam());
    ASSERT_TRUE(untrusted.isRunning());
    const std::string origin = untrusted.origin();
    // A catalogue that would verify, for this very origin.
    const PublishedPackage package = publishPackage("/pkg/a", {{"plugin.json", "{\"version\": \"2.0\"}\n"}});
    ASSERT_TRUE(makeFolders(catalogueRoot.path() + "/api/hub"));
    ASSERT_TRUE(replaceFile(
        catalogueRoot.path() + "/api/hub/manifest",
        processSigningKey().signManifest(manifestBody(
            {{"date", "2026-12-01"}, {"site", origin}, pluginLine(knownPlugins[2].id, "2.0", folderOf(2), package)}))));
    setHubTestEnvironment(untrusted);  // the hub trusts the test authority
    const TreeSnapshot before = layOldVersion(2);

    openHub();
    const bool refusedAtStart = waitInfo("No internet. Is the MPC on Wi-Fi?");
    EXPECT_TRUE(refusedAtStart);
    // The log line follows the message.
    std::string log;
    mpc::testhost::HostedPlugin::waitUntil([&] {
        log = lastLogMessage();
        return !log.empty();
    });
    const bool logged = log.rfind("manifest: 0 ", 0) == 0 && log.size() > 12 && contains(log, reasonOf(GetParam()));
    EXPECT_TRUE(logged) << log;
    EXPECT_EQ(text(kFirstState + 2), "Installed");
    EXPECT_EQ(text(kSummary), "all installed");

    // An install asks for the catalogue again, and gets nothing.
    const std::size_t linesBefore = logMessages().size();
    installSelectedRow(2);
    const bool refusedAgain = waitInfo("No internet. Is the MPC on Wi-Fi?") && logMessages().size() == linesBefore + 1;
    EXPECT_TRUE(refusedAgain);
    const TreeSnapshot now = snapshotTree(pluginFolder(folderOf(2)));
    EXPECT_EQ(treeDifference(now, before), "");
    EXPECT_TRUE(untrusted.requests().empty()) << "a request passed the handshake";
    tally.record(refusedAtStart && logged && refusedAgain && treeDifference(now, before).empty(),
                 bytesMissing(now, before));
}

INSTANTIATE_TEST_SUITE_P(Certificates, CertificateTest,
                         ::testing::Values(ServerCertificate::OtherAuthority, ServerCertificate::OtherHost,
                                           ServerCertificate::Expired),
                         [](const ::testing::TestParamInfo<ServerCertificate>& param) {
                             switch (param.param) {
                                 case ServerCertificate::OtherAuthority: return std::string("OtherAuthority");
                                 case ServerCertificate::OtherHost: return std::string("OtherHost");
                                 default: return std::string("Expired");
                             }
                         });

TEST_F(HostileServerTest, AnOlderSignedCatalogueNeverTakesAPluginBack) {
    ScenarioTally tally("replayed-catalogue");
    acceptOnDrive();
    startServer();
    // What the drive holds: row 11 at 2.0, row 12 at 1.0. The catalogue
    // served is an older one, signed as it was then: 1.5 for row 11.
    TreeSnapshot newer = layOldVersion(11);
    newer["plugin.json"] = "{\"version\": \"2.0\"}\n";
    ASSERT_TRUE(writeFile(pluginFolder(folderOf(11)) + "/plugin.json", newer["plugin.json"]));
    layOldVersion(12);
    const PublishedPackage old11 = publishPackage("/pkg/r11-1.5", {{"plugin.json", "{\"version\": \"1.5\"}\n"}});
    const PublishedPackage same12 = publishPackage("/pkg/r12-1.0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}});
    publishManifest({pluginLine(knownPlugins[11].id, "1.5", folderOf(11), old11),
                     pluginLine(knownPlugins[12].id, "1.0", folderOf(12), same12)},
                    "2025-03-01");
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    EXPECT_EQ(lastLogMessage(), catalogueTaken("2025-03-01"));
    server->clearRequests();

    pressAndWait(kUpdateAll);
    const bool nothingToDo = waitInfo("Nothing to install: all done.");
    EXPECT_TRUE(nothingToDo);
    EXPECT_EQ(text(kFirstState + 11), "Installed");
    EXPECT_EQ(text(kSummary), "all installed");

    installSelectedRow(11);
    const bool refused = waitInfo(name(11) + ": installed 2.0 is newer than 1.5.");
    EXPECT_TRUE(refused) << infoMessage();
    EXPECT_EQ(text(kRestart), "");
    const TreeSnapshot now = snapshotTree(pluginFolder(folderOf(11)));
    EXPECT_EQ(treeDifference(now, newer), "");
    EXPECT_EQ(packageRequests(), std::vector<std::string>{});
    EXPECT_FALSE(fileExists(presetsBackupRoot()));
    tally.record(nothingToDo && refused && treeDifference(now, newer).empty() && packageRequests().empty(),
                 bytesMissing(now, newer));

    // The same version may still be put back whole, as a repair.
    ASSERT_TRUE(writeFile(pluginFolder(folderOf(12)) + "/Vesk Module.so", "damaged"));
    installSelectedRow(12);
    EXPECT_TRUE(waitInfo(name(12) + " installed."));
    EXPECT_EQ(packageRequests(), std::vector<std::string>{"/pkg/r12-1.0"});
}

TEST_F(HostileServerTest, AChunkChangedDuringTheDownloadIsRefused) {
    ScenarioTally tally("changed-chunk");
    acceptOnDrive();
    startServer();
    const TreeSnapshot before = layOldVersion(14);
    const std::vector<std::uint8_t> bytes = packageOfSize(kChunk + 4096, "2.0");
    const PublishedPackage package = publishChunkedPackage("/pkg/big/", bytes);
    publishManifest({pluginLine(knownPlugins[14].id, "2.0", folderOf(14), package)});
    // The first chunk stops halfway until the second one has changed on the server.
    const std::string hold = work.file("hold-chunk-0");
    ASSERT_TRUE(writeFile(hold, ""));
    ServerAnswer slow;
    slow.stallFile = hold;
    server->setAnswer("/pkg/big/0", slow);
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    ASSERT_TRUE(waitStartUpCheck());
    server->clearRequests();

    ASSERT_TRUE(selectAndWait(14));
    const std::size_t mark = host.automationCount();
    press(kAction);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return server->requestCount("/pkg/big/0") > 0; },
                                                       std::chrono::seconds(60)));
    std::vector<std::uint8_t> second(bytes.begin() + kChunk, bytes.end());
    second[100] ^= 0x20;
    ASSERT_TRUE(writeFile(catalogueRoot.path() + "/pkg/big/1.new", second));
    ASSERT_EQ(
        std::rename((catalogueRoot.path() + "/pkg/big/1.new").c_str(), (catalogueRoot.path() + "/pkg/big/1").c_str()),
        0);
    ASSERT_EQ(std::remove(hold.c_str()), 0);
    ASSERT_TRUE(waitButtonsReset(mark, 120000));

    EXPECT_EQ(packageRequests(), (std::vector<std::string>{"/pkg/big/0", "/pkg/big/1"}));
    const bool said = waitInfo(name(14) + ": download damaged. Old version kept.");
    EXPECT_TRUE(said);
    EXPECT_EQ(lastLogMessage(), "install " + name(14) + ": b2");
    const TreeSnapshot now = snapshotTree(pluginFolder(folderOf(14)));
    EXPECT_EQ(treeDifference(now, before), "");
    EXPECT_EQ(installLeftovers(), std::vector<std::string>{});
    tally.record(said && treeDifference(now, before).empty() && installLeftovers().empty(), bytesMissing(now, before));
}

}  // namespace
}  // namespace vesk::test
