// The hub object built into the test itself, for what the host cannot see
// deterministically from outside.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>

#include "TempDir.h"
#include "VeskHub.h"

namespace vesk {
namespace {

TEST(HubInProcess, ShowsStartingUntilTheWorkerSpeaks) {
    test::TempDir drive("vesk-inprocess");
    setenv("MPC_PLUGIN_FOLDER", (drive.path() + "/Hub").c_str(), 1);
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    VeskHub hub;
    {
        // The worker changes "info" only after scanning the drive and binding
        // the network library; holding the text lock keeps it from storing.
        std::lock_guard<std::mutex> lock(hub.textsLock);
        EXPECT_EQ(hub.texts[kInfo], "Starting...");
        EXPECT_EQ(hub.texts[kInfo2], "");
    }
    EXPECT_EQ(hub.normalisedValue(kInfo), 0.501f);
}

TEST(HubInProcess, TextStoresAlternateValuesAndCutLongTexts) {
    test::TempDir drive("vesk-inprocess");
    setenv("MPC_PLUGIN_FOLDER", (drive.path() + "/Hub").c_str(), 1);
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    VeskHub hub;
    std::string forty5(45, 's');
    hub.setText(kRestart, forty5);
    std::string shown;
    ASSERT_TRUE(hub.getParameterText(kRestart, shown));
    EXPECT_EQ(shown, std::string(31, 's'));
    EXPECT_FALSE(hub.getParameterText(kPlugin, shown));
    EXPECT_FALSE(hub.getParameterText(kProgress, shown));
}

TEST(HubInProcess, ProgressWindow) {
    test::TempDir drive("vesk-inprocess");
    setenv("MPC_PLUGIN_FOLDER", (drive.path() + "/Hub").c_str(), 1);
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    VeskHub hub;
    hub.progressBase = 0.25;
    hub.progressSpan = 0.5;
    hub.setProgress(0.5);
    EXPECT_FLOAT_EQ(hub.normalisedValue(kProgress), 0.5f);
    hub.setProgress(3.0);
    EXPECT_FLOAT_EQ(hub.normalisedValue(kProgress), 0.75f);
    hub.progressBase = 0.0;
    hub.progressSpan = 1.0;
    hub.setProgress(-1.0);
    EXPECT_FLOAT_EQ(hub.normalisedValue(kProgress), 0.0f);
}

}  // namespace
}  // namespace vesk
