// Accepting the terms: the record, the log line, the guide.
#include <sys/mount.h>

#include <ctime>
#include <regex>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

// Follows the acceptance of the terms through the screen texts, the record file and the log. Each
// test prepares the drive, and where needed the catalogue, before opening the hub, because the
// start-up reads both. Without a record the step is "Accept"; once accepted it becomes "Install"
// if the catalogue offers something and "Ready" if not. A folder that cannot be written changes
// only what is stored, not what the session shows.
class TermsTest : public HubTest {};

// A read-only file system over a folder for as long as the object lives.
struct ReadOnlyMount {
    // Covers the folder with an empty file system, hiding what it held. A failed mount is only
    // noted in the flag, so the caller has to check it before relying on the object.
    explicit ReadOnlyMount(std::string folder) : path(std::move(folder)) {
        mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    }
    ~ReadOnlyMount() {
        // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still in
        // use. The flag keeps a failed mount from being undone.
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    std::string path;
    bool mounted = false;
};

// timegm reads the fields as UTC, where mktime would apply the TZ set by the test and be 10800 s
// off. Expects a stamp whose form a pattern has already confirmed.
std::time_t parseUtc(const std::string& stamp) {
    std::tm utc{};
    strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &utc);
    return timegm(&utc);
}

TEST_F(TermsTest, FirstStartAsksThenAcceptingRecordsIt) {
    shortenRetryPauses();
    // The record and the log are UTC whatever the zone; a POSIX rule three
    // hours behind UTC needs no zone database.
    setenv("TZ", "BRT3", 1);
    openHub();
    ASSERT_TRUE(waitText(kInfo2, "touch I ACCEPT (step 1)."));
    EXPECT_EQ(text(kInfo), "Back up your MPC drive, then");
    EXPECT_EQ(text(kStep), "Accept");
    EXPECT_EQ(text(kAccepted), "Not accepted yet (page INSTALL)");

    std::time_t before = std::time(nullptr);
    std::size_t mark = host.automationCount();
    press(kAccept);
    ASSERT_TRUE(waitButtonsReset(mark));
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(waitInfo("Thank you."));
    EXPECT_EQ(text(kStep), "Ready");  // nothing offered: no catalogue
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");
    EXPECT_EQ(text(kGuide), "All set. After an install, rest");

    std::smatch match;
    const std::regex recordPattern(
        "Studio Vesk licence agreement \\(127\\.0\\.0\\.1:1/licence\\) accepted on "
        "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC\n");
    const std::string record = readFile(hubFolder + "/licence-accepted.txt");
    ASSERT_TRUE(std::regex_match(record, match, recordPattern)) << record;
    std::time_t stamped = parseUtc(match[1]);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);

    const std::string log = logText();
    ASSERT_TRUE(
        std::regex_search(log, match, std::regex("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)  licence acceptee\n$")))
        << log;
    EXPECT_GE(parseUtc(match[1]), before);
    EXPECT_LE(parseUtc(match[1]), after);

    // Accepting again writes the whole record anew.
    ASSERT_TRUE(writeFile(hubFolder + "/licence-accepted.txt", "stale"));
    mark = host.automationCount();
    press(kAccept);
    ASSERT_TRUE(waitButtonsReset(mark));
    const std::string again = readFile(hubFolder + "/licence-accepted.txt");
    EXPECT_TRUE(std::regex_match(again, match, recordPattern)) << again;
}

TEST_F(TermsTest, RecordOnTheDriveMeansAccepted) {
    shortenRetryPauses();
    acceptOnDrive();
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    EXPECT_TRUE(waitInfo("127.0.0.1:1 not reachable. Try again later."));
    EXPECT_TRUE(waitText(kStep, "Ready"));  // set just after the record's line
}

TEST_F(TermsTest, StepInstallWhileSomethingIsOffered) {
    startServer();
    PublishedPackage package = publishPackage("/pkg/a.vpk", {{"plugin.json", "{\"version\": \"1.0\"}"}});
    publishManifest({pluginLine(knownPlugins[4].id, "1.0", folderOf(4), package)});
    openHub();
    ASSERT_TRUE(waitText(kStep, "Accept"));
    // The offer has to be known before the press; otherwise the step could turn to "Ready" first.
    ASSERT_TRUE(waitText(kSummary, "1 to install"));
    press(kAccept);
    ASSERT_TRUE(waitText(kStep, "Install"));
    // The refresh writes the guide just after the step.
    EXPECT_TRUE(waitText(kGuide, "Touch INSTALL MY PLUGINS. Keep "));
}

// With the server down (nothing listens on the hub's port), the start-up
// check spends its whole budget retrying. The terms state shows before it
// ends, a touch of "accept" is served while it waits, and the check's
// outcome then shows after the thanks instead of being hidden by them.
TEST_F(TermsTest, TermsShowAndAcceptIsServedWhileTheStartUpCheckWaits) {
    setenv("VESK_TEST_RETRY_DIVISOR", "4", 1);  // the check's 15 s in about 4 s
    acceptOnDrive();
    openHub();
    const auto checkLines = [&] {
        std::vector<std::string> lines;
        for (const std::string& message : logMessages())
            if (message.rfind("manifest: ", 0) == 0 || message == "licence acceptee") lines.push_back(message);
        return lines;
    };
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    EXPECT_EQ(text(kStep), "Ready");
    ASSERT_EQ(checkLines(), std::vector<std::string>{}) << "the start-up check already ended: " << logText();

    const std::size_t mark = host.automationCount();
    press(kAccept);
    ASSERT_TRUE(waitButtonsReset(mark));
    // Served before the check ended: the check has written no outcome yet.
    EXPECT_EQ(checkLines(), std::vector<std::string>{"licence acceptee"}) << logText();

    // The check runs on and its outcome follows the thanks.
    ASSERT_TRUE(
        mpc::testhost::HostedPlugin::waitUntil([&] { return checkLines().size() == 2; }, std::chrono::seconds(30)))
        << logText();
    const std::vector<std::string> lines = checkLines();
    EXPECT_EQ(lines[0], "licence acceptee");
    EXPECT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] {
        const std::string info = infoMessage();
        return info != "Thank you." && info.rfind("Checking ", 0) != 0;
    })) << infoMessage();
    EXPECT_NE(infoMessage(), "Thank you.");
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");
}

TEST_F(TermsTest, UnwritableDriveStillAcceptsForTheSession) {
    shortenRetryPauses();
    ReadOnlyMount readOnly(hubFolder);
    ASSERT_TRUE(readOnly.mounted) << "tests run as root";
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));  // the start-up check is over
    std::size_t mark = host.automationCount();
    press(kAccept);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_TRUE(waitInfo("Thank you."));
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");
    EXPECT_FALSE(fileExists(hubFolder + "/licence-accepted.txt"));
    EXPECT_FALSE(fileExists(hubFolder + "/hub_log.txt"));
    host.close();
}

}  // namespace
}  // namespace vesk::test
