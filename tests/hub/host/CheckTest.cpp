// Checking the signed catalogue: every outcome's message and log line.
#include <chrono>
#include <thread>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSigningKey.h"

namespace vesk::test {
namespace {

class CheckTest : public HubTest {
protected:
    std::string host_() const { return server->origin().substr(8); }
    std::string manifestPath() const { return catalogueRoot.path() + "/api/hub/manifest"; }
    // Presses "check" and waits until the pass has ended.
    void check() {
        std::size_t mark = host.automationCount();
        press(kCheck);
        ASSERT_TRUE(waitButtonsReset(mark));
    }
};

TEST_F(CheckTest, EveryOutcomeHasItsMessageAndLogLine) {
    acceptOnDrive();
    startServer();
    PublishedPackage package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0), package)}, "2026-11-30");
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    ASSERT_EQ(lastLogMessage(), catalogueTaken("2026-11-30"));
    ASSERT_TRUE(waitText(kSummary, "1 to install"));  // the summary follows the message

    const std::string signedManifest = readFile(manifestPath());
    const std::string body = manifestBody({{"date", "2026-12-02"}, {"site", server->origin()}});
    TestSigningKey otherKey;

    struct Case {
        const char* what;
        std::string manifest;  // served as it is
        int status;            // 0: the file
        std::string info;
        std::string log;
    };
    std::string oneMiB = body + "#";
    oneMiB += std::string(1048576 - 133 - oneMiB.size() - 1, 'x') + "\n";
    oneMiB = processSigningKey().signManifest(oneMiB);
    std::string overOneMiB =
        processSigningKey().signManifest(body + "#" + std::string(1048576 - 133 - body.size() - 1, 'x') + "\n");
    const Case cases[] = {
        {"server error", signedManifest, 404, host_() + " answered 404. Try again later.", "manifest: 404 "},
        {"unavailable", signedManifest, 503, host_() + " answered 503. Try again later.", "manifest: 503 "},
        {"another key", otherKey.signManifest(body), 0, "List from " + host_() + " not verified. Nothing changed.",
         "manifest: signature refusee"},
        {"no site line", processSigningKey().signManifest(manifestBody({{"date", "x"}})), 0,
         "List from " + host_() + " not verified. Nothing changed.", "manifest: signature refusee"},
        {"site with a trailing slash",
         processSigningKey().signManifest(manifestBody({{"site", server->origin() + "/"}})), 0,
         "List from " + host_() + " not verified. Nothing changed.", "manifest: signature refusee"},
        {"a changed byte", signedManifest.substr(0, 20) + "#" + signedManifest.substr(21), 0,
         "List from " + host_() + " not verified. Nothing changed.", "manifest: signature refusee"},
        {"one byte over 1 MiB", overOneMiB, 0, "No internet. Is the MPC on Wi-Fi?", "manifest: 0 file too big"},
    };
    ASSERT_EQ(oneMiB.size(), 1048576u);
    ASSERT_EQ(overOneMiB.size(), 1048577u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(replaceFile(manifestPath(), c.manifest));
        // Every try gets the status: a busy server is retried for a while first.
        if (c.status != 0)
            server->setAnswer("/api/hub/manifest", ServerAnswer::withStatus(c.status));
        else
            server->clearFaults();
        check();
        EXPECT_EQ(infoMessage(), c.info);
        EXPECT_EQ(lastLogMessage(), c.log);
        EXPECT_EQ(text(kCheckInfo), "Check failed: see the message b");
        // The catalogue held before stays, and the display built on it.
        EXPECT_EQ(text(kSummary), "1 to install");
    }

    server->clearFaults();
    ASSERT_TRUE(replaceFile(manifestPath(), oneMiB));
    check();
    EXPECT_EQ(lastLogMessage(), catalogueTaken("2026-12-02"));
    EXPECT_EQ(infoMessage(), "Checked: everything up to date");
    EXPECT_EQ(text(kSummary), "all installed");  // the new catalogue offers nothing
}

TEST_F(CheckTest, NoAnswerLogsTheTransferError) {
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    // Nothing listens: the check tries again for a short while, then says so once.
    std::vector<std::string> messages;
    for (const std::string& message : logMessages())
        if (message.rfind("retry manifest: 0 ", 0) != 0) messages.push_back(message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("manifest: 0 ", 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), std::string("manifest: 0 ").size());
}

// A host that scans its plug-ins opens and closes the hub at once: the check
// it cut short is no network failure and must not read as one in the log.
TEST_F(CheckTest, ACheckStoppedByClosingTheHubLogsNoFailure) {
    acceptOnDrive();
    startServer();
    ServerAnswer never;
    never.delaySeconds = 3600;
    server->setAnswer("/api/hub/manifest", never);
    openHub();
    ASSERT_TRUE(waitInfo("Checking " + host_() + "..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request is under way
    const auto start = std::chrono::steady_clock::now();
    host.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (const std::string& message : logMessages()) EXPECT_NE(message.rfind("manifest", 0), 0u) << message;
}

TEST_F(CheckTest, RedirectToAnotherAddressIsFollowed) {
    acceptOnDrive();
    startServer();
    publishManifest({}, "2026-10-10");
    ASSERT_TRUE(makeFolders(catalogueRoot.path() + "/mirror"));
    ASSERT_TRUE(replaceFile(catalogueRoot.path() + "/mirror/manifest", readFile(manifestPath())));
    ASSERT_TRUE(removeTree(manifestPath()));
    ServerAnswer redirect;
    redirect.location = "/mirror/manifest";
    server->setAnswer("/api/hub/manifest", redirect);
    openHub();
    ASSERT_TRUE(waitInfo("Connected to " + host_()));
    EXPECT_EQ(lastLogMessage(), catalogueTaken("2026-10-10"));
    EXPECT_EQ(server->requestCount("/mirror/manifest"), 1u);
}

}  // namespace
}  // namespace vesk::test
