// The hub object built into the test itself, for what the host cannot see
// deterministically from outside.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include "hub/HubTestView.h"
#include "shell/PluginRuntime.h"
#include "tests/support/ReadGate.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

// The hub's folder on a temporary drive, and a catalogue nobody answers at.
void useDrive(const test::TempDir& drive) {
    setenv("MPC_PLUGIN_FOLDER", (drive.path() + "/Hub").c_str(), 1);
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
}

TEST(HubInProcess, ShowsStartingUntilTheWorkerSpeaks) {
    test::TempDir drive("vesk-inprocess");
    useDrive(drive);
    // The worker's first look at the drive reads this plug-in's "plugin.json":
    // a read gate holds it there, before it has written "info", until the
    // test lets it go.
    const std::string held = drive.path() + "/" + defaultFolderName(knownPlugins[0]);
    ASSERT_EQ(mkdir(held.c_str(), 0755), 0);
    ASSERT_TRUE(test::writeFile(held + "/plugin.json", "{\"version\": \"1.0\"}\n"));
    test::ReadGate gate;
    std::string error;
    ASSERT_TRUE(gate.start(held + "/plugin.json", error)) << error;
    {
        VeskHub hub;
        mpc::runtime(hub).resume();  // the host turns it on
        const bool reading = gate.nextRead(60);
        std::string info;
        std::string info2;
        EXPECT_TRUE(hub.getParameterText(kInfo, info));
        EXPECT_TRUE(hub.getParameterText(kInfo2, info2));
        const float value = hub.normalisedValue(kInfo);
        // Let the worker go on whatever was read; only then check.
        gate.open();
        EXPECT_TRUE(reading) << "the worker never read the plug-in's plugin.json";
        EXPECT_EQ(info, "Starting...");
        EXPECT_EQ(info2, "");
        EXPECT_EQ(value, 0.501f);
    }
}

TEST(HubInProcess, TextStoresAlternateValuesAndCutLongTexts) {
    test::TempDir drive("vesk-inprocess");
    useDrive(drive);
    VeskHub hub;
    HubDisplay& display = HubTestView(hub).display();
    // "checkinfo": the worker writes it only after a check, never at start-up.
    std::string forty5(45, 's');
    display.setText(kCheckInfo, forty5);
    std::string shown;
    ASSERT_TRUE(hub.getParameterText(kCheckInfo, shown));
    EXPECT_EQ(shown, std::string(31, 's'));
    // Every store changes the value, even for the same text.
    const float first = hub.normalisedValue(kCheckInfo);
    display.setText(kCheckInfo, forty5);
    const float second = hub.normalisedValue(kCheckInfo);
    display.setText(kCheckInfo, forty5);
    EXPECT_TRUE((first == 0.501f && second == 0.5f) || (first == 0.5f && second == 0.501f)) << first << " " << second;
    EXPECT_EQ(hub.normalisedValue(kCheckInfo), first);
    EXPECT_FALSE(hub.getParameterText(kPlugin, shown));
    EXPECT_FALSE(hub.getParameterText(kProgress, shown));
}

TEST(HubInProcess, ProgressWindow) {
    test::TempDir drive("vesk-inprocess");
    useDrive(drive);
    VeskHub hub;
    HubDisplay& display = HubTestView(hub).display();
    {
        ProgressWindow window(display, 0.25, 0.5);
        display.setProgress(0.5);
        EXPECT_FLOAT_EQ(hub.normalisedValue(kProgress), 0.5f);
        display.setProgress(3.0);
        EXPECT_FLOAT_EQ(hub.normalisedValue(kProgress), 0.75f);
    }
    // The window's end gives the whole bar back.
    display.setProgress(0.5);
    EXPECT_FLOAT_EQ(hub.normalisedValue(kProgress), 0.5f);
    display.setProgress(-1.0);
    EXPECT_FLOAT_EQ(hub.normalisedValue(kProgress), 0.0f);
}

}  // namespace
}  // namespace vesk
