// The hub's log: line layout, UTC stamps, rotation.
#include <regex>

#include <algorithm>

#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class LogTest : public HubTest {
protected:
    void accept() {
        std::size_t mark = host.automationCount();
        press(kAccept);
        ASSERT_TRUE(waitButtonsReset(mark));
    }
    std::string logPath() const { return hubFolder + "/hub_log.txt"; }
};

TEST_F(LogTest, LinesAreStampedInUtcAndAppended) {
    // A zone 12 or 13 hours from UTC, as a POSIX rule (no zone database needed).
    setenv("TZ", "NZST-12NZDT", 1);
    ASSERT_TRUE(writeFile(logPath(), "earlier line\n"));
    openHub();
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));  // the start-up check is over
    accept();
    std::string log = logText();
    ASSERT_EQ(log.rfind("earlier line\n", 0), 0u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        log, match,
        std::regex("earlier line\n"
                   // nothing listens: the check's short retries, then its line
                   "(?:\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  retry manifest: 0 [^\n]+, in \\d+ s\n)*"
                   "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  manifest: 0 [^\n]+\n"
                   "(\\d{4}-\\d\\d-\\d\\d \\d\\d):\\d\\d:\\d\\d  licence acceptee\n")))
        << log;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char hour[20];
    std::strftime(hour, sizeof hour, "%Y-%m-%d %H", &utc);
    // The hour of the stamp is the UTC hour (allowing for a test run across the hour).
    if (utc.tm_min != 0) {
        EXPECT_EQ(match[1].str(), hour);
    }
}

TEST_F(LogTest, RotatesOnceAboveTheLimitKeepingOneGeneration) {
    ASSERT_TRUE(writeFile(logPath(), std::string(199999, 'a') + "\n"));  // exactly 200000 bytes
    ASSERT_TRUE(writeFile(logPath() + ".1", "an older generation\n"));
    acceptOnDrive();  // start-up then logs only its failed check: its short retries and its end
    openHub();
    ASSERT_TRUE(waitInfo("127.0.0.1:1 not reachable. Try again later."));
    // At exactly the limit the first line is appended; the next one first
    // moves the oversized log to ".1", and the older generation is gone.
    std::string rotated;
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] {
        rotated = readFile(logPath() + ".1");
        return rotated.size() > 200000u;
    }));
    EXPECT_EQ(rotated.rfind(std::string(199999, 'a') + "\n", 0), 0u);
    EXPECT_EQ(std::count(rotated.begin() + 200000, rotated.end(), '\n'), 1);
    EXPECT_NE(rotated.find("  retry manifest: 0 ", 200000), std::string::npos);
    EXPECT_LT(logText().size(), 200000u);

    accept();
    std::vector<std::string> messages = logMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "licence acceptee");
    EXPECT_EQ(messages.front().rfind("retry manifest: 0 ", 0) == 0 || messages.front().rfind("manifest: 0 ", 0) == 0,
              true);
    EXPECT_EQ(readFile(logPath() + ".1"), rotated);  // one rotation, not one per line
}

}  // namespace
}  // namespace vesk::test
