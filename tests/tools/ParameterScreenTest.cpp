// The parameter screen: the message block, the progress bar and the lines a
// log gets when something changes.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/host/ParameterScreen.h"

namespace vesk::host {
namespace {

std::vector<ParameterLine> hubLike() {
    return {
        {0, "Info", "Checking for", "", 0.5f}, {1, "Plugin", "Grainfield", "", 0.0f},
        {2, "Progress", "0.45", "", 0.45f},    {3, "Info 2", "updates...", "", 0.5f},
        {4, "Cutoff", "440.0", "Hz", 0.3f},
    };
}

TEST(ParameterScreen, ProgressBarFollowsTheValue) {
    EXPECT_EQ(progressBar(0.0f), "[....................]   0%");
    EXPECT_EQ(progressBar(0.45f), "[#########...........]  45%");
    EXPECT_EQ(progressBar(1.0f), "[####################] 100%");
    EXPECT_EQ(progressBar(1.5f), "[####################] 100%");
    EXPECT_EQ(progressBar(-0.2f), "[....................]   0%");
    EXPECT_EQ(progressBar(std::nanf("")), "[....................]   0%");
}

TEST(ParameterScreen, InfoLinesFormOneBlockAboveTheOtherParameters) {
    const std::vector<ParameterLine> lines = hubLike();
    const ScreenLayout layout = findLayout(lines);
    EXPECT_EQ(layout.info, 0);
    EXPECT_EQ(layout.info2, 3);
    EXPECT_EQ(layout.progress, 2);
    const std::vector<std::string> expected = {
        "+-- Info / Info 2 ----------------+",
        "| Checking for                    |",
        "| updates...                      |",
        "+---------------------------------+",
        "1  Plugin    Grainfield",
        "2  Progress  0.45  [#########...........]  45%",
        "4  Cutoff    440.0 Hz",
    };
    EXPECT_EQ(screenLines(lines, layout), expected);
    // A plug-in without a family of states keeps the long form when folded.
    EXPECT_EQ(compactScreenLines(lines, layout, 80), expected);

    // Without "Info 2" there is no block: "Info" is a parameter like any other.
    std::vector<ParameterLine> single = lines;
    single[3].name = "Info Two";
    const ScreenLayout plain = findLayout(single);
    EXPECT_FALSE(plain.hasMessageBlock());
    EXPECT_EQ(screenLines(single, plain).front(), "0  Info      Checking for");
}

TEST(ParameterScreen, ChangedLinesNameTheParameterAndKeepTheBlockTogether) {
    const std::vector<ParameterLine> before = hubLike();
    const ScreenLayout layout = findLayout(before);
    std::vector<ParameterLine> after = before;
    EXPECT_TRUE(changedLines(before, after, layout).empty());

    after[3].display = "";   // only the second line of the message
    after[2].value = 0.5f;   // the bar moves while the text stays
    after[4].value = 0.31f;  // a value whose text stays: nothing to show
    after[1].display = "Tidewater Pad";
    EXPECT_EQ(changedLines(before, after, layout),
              (std::vector<std::string>{"Info: Checking for", "Info 2:", "Plugin: Tidewater Pad",
                                        "Progress: 0.45  [##########..........]  50%"}));
}

}  // namespace
}  // namespace vesk::host
