// The hub's texts: those assembled from parts, and the one wording of a full drive.
#include <gtest/gtest.h>

#include "hub/InfoSplit.h"
#include "hub/Messages.h"

namespace vesk {
namespace {

TEST(Messages, AFullDriveReadsTheSameOnEveryPath) {
    EXPECT_EQ(messages::driveFull("Fernwell"), "Fernwell: drive full? Old version kept.");
    EXPECT_EQ(messages::installFailed("Fernwell", messages::installerDriveFull), messages::driveFull("Fernwell"));
    // Every other reason is the installer's own, the old version kept.
    EXPECT_EQ(messages::installFailed("Fernwell", "not a Vesk package"),
              "Fernwell: not a Vesk package. Old version kept.");
    EXPECT_EQ(messages::logInstallFailed("Fernwell", messages::installerDriveFull), "install Fernwell: disk full?");
}

TEST(Messages, AssembledTexts) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {messages::downloading("Fernwell", 0), "Downloading Fernwell (1 MB)..."},
        {messages::downloading("Fernwell", 1048576), "Downloading Fernwell (2 MB)..."},
        {messages::downloadingPercent("Fernwell", 1, 3), "Downloading Fernwell: 33%"},
        {messages::downloadFailed("Fernwell", 503, ""), "Download of Fernwell failed: HTTP 503"},
        {messages::downloadFailed("Fernwell", 0, "Timeout was reached"),
         "Download of Fernwell failed: Timeout was reached"},
        {messages::batchDone(3, 0), "3 plugin(s) installed."},
        {messages::batchDone(2, 1), "2 installed, 1 failed. Touch INSTALL MY PLUGINS to retry."},
        {messages::retrying(RetryCause::serverBusy, 4), "Server busy: retrying in 4 s"},
        {messages::retrying(RetryCause::noData, 0), "No data: retrying now"},
        {messages::retrying(RetryCause::connectionLost, 1), "Connection lost: retrying in 1 s"},
        {messages::logDownloadFailed("Fernwell part 2", 200, ""), "download Fernwell part 2: 200 "},
        {messages::catalogueRetiredKey("cat.example.invalid"),
         "List from cat.example.invalid signed with a retired key. Nothing changed."},
        {messages::catalogueOlder("cat.example.invalid"),
         "List from cat.example.invalid is older than the last one. Nothing changed."},
        {messages::logCatalogueTaken("2026-12-01", "0a1b2c3d"), "manifest OK (2026-12-01) key 0a1b2c3d"},
        {messages::logCatalogueOlder("none", 17), "manifest: serial none older than 17"},
        {messages::logRestored("Studio Vesk - VST - Fernwell"),
         "restored Studio Vesk - VST - Fernwell from Studio Vesk - VST - Fernwell.old"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
    FetchResult failed;
    failed.status = 503;
    EXPECT_EQ(messages::logRetry("manifest", failed, 2), "retry manifest: 503 , in 2 s");
    EXPECT_EQ(messages::logRetry("manifest", failed, 0), "retry manifest: 503 , at once");
}

// "info" shows two lines of 31 characters: the longest fixed messages fit
// without a word cut short.
TEST(Messages, FixedInfoMessagesFitTheTwoLines) {
    for (const char* text : {messages::termsReminder, messages::otherHubChangingDrive, messages::noInternet,
                             messages::backupFailedNothingRemoved, messages::nothingToInstall}) {
        const std::pair<std::string, std::string> lines = splitInfoText(text);
        EXPECT_EQ(lines.first + (lines.second.empty() ? "" : " ") + lines.second, text);
    }
}

}  // namespace
}  // namespace vesk
