// Updating the hub replaces its files; what the hub itself wrote there stays.
#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class HubRecordsTest : public HubTest {};

TEST_F(HubRecordsTest, UpdateKeepsTheLogAndTheTermsRecord) {
    acceptOnDrive();
    // Two planted files with opposite fates: this older log must outlive the update, while
    // old-library.so below must go with the replaced files.
    ASSERT_TRUE(writeFile(hubFolder + "/hub_log.txt.1", "older log\n"));
    ASSERT_TRUE(writeFile(hubFolder + "/old-library.so", "old"));
    startServer();
    PublishedPackage release = publishPackage("/hub/1.3.0.vpk", hubReleaseFiles());
    // The folder named here differs from hubFolder, yet the checks below read hubFolder: the
    // update must land there whatever the catalogue line says.
    publishManifest({hubLine("1.3.0", "Somewhere Else", release)});
    openHub();
    ASSERT_TRUE(waitText(kHub, "Update 1.3.0 available"));
    const std::string terms = readFile(hubFolder + "/licence-accepted.txt");

    // Counted before the press, so a reset that comes quickly still falls after the mark.
    std::size_t mark = host.automationCount();
    press(kUpdateHub);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_EQ(text(kHub), "Updated: restart the MPC");
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print both libraries' bytes.
    EXPECT_TRUE(readFile(hubFolder + "/vesk_hub.so") == hubReleaseLibrary());
    EXPECT_FALSE(fileExists(hubFolder + "/old-library.so"));
    EXPECT_EQ(readFile(hubFolder + "/licence-accepted.txt"), terms);
    EXPECT_EQ(readFile(hubFolder + "/hub_log.txt.1"), "older log\n");
    std::vector<std::string> messages = logMessages();
    // front() and back() on an empty vector are undefined, so the test stops here.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), catalogueTaken("2026-12-01"));
    EXPECT_EQ(messages.back(), "installed Vesk Hub 1.3.0");
}

}  // namespace
}  // namespace vesk::test
