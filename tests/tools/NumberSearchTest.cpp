// Finding the value at which a display shows a number, on displays made up
// here: rising, falling, stepped, coarse, and ones that show no steady number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/host/NumberSearch.h"
#include "tools/host/TextFold.h"

namespace vesk::host {
namespace {

using Outcome = NumberSearchResult::Outcome;

std::function<std::string(float)> display(const char* format, std::function<double(float)> plain) {
    return [format, plain](float value) {
        char text[64];
        // The format has to take exactly one double, since that is what plain returns. Text beyond
        // 63 characters would be cut off.
        std::snprintf(text, sizeof text, format, plain(value));
        return std::string(text);
    };
}

struct SearchCase {
    const char* what;
    std::function<std::string(float)> show;
    double wanted;
    Outcome outcome;
    const char* shownThen;  // found or nearest: the display at the value; else the two texts named
};

TEST(NumberSearch, FindsTheShownNumberOrNamesTheNeighbours) {
    const auto gain = display("%.6f", [](float v) { return -24.0 + 48.0 * v; });
    const auto falling = display("%.1f", [](float v) { return 100.0 - 100.0 * v; });
    // Shows 0, 10, 20 or 30 by quarters and 40 only at 1, so 25 is never shown: the text jumps
    // from 20 to 30 at 0.75.
    const auto stepped = display("%.0f", [](float v) { return 10.0 * std::floor(v * 4.0f); });
    const auto logFrequency = display("%.0f Hz", [](float v) { return 20.0 * std::pow(1000.0, v); });
    // Worked out in float, as plug-ins do: no value shows 30.000000 exactly.
    const auto fine = display("%.6f", [](float v) { return static_cast<double>(v * 100.0f); });
    // Wanted 12.34 counts as found at 12.3, because a one-decimal display cannot show more. In
    // fine, the float 0.3 shows 30.000002 and the next float below it 29.999998, so only a nearest
    // value can be given.
    const SearchCase cases[] = {
        {"a gain in dB", gain, -12.5, Outcome::found, "-12.500000"},
        {"a falling percentage", falling, 37.5, Outcome::found, "37.5"},
        {"a frequency with its unit in the text", logFrequency, 440.0, Outcome::found, "440 Hz"},
        {"more decimals than the display", falling, 12.34, Outcome::found, "12.3"},
        {"beyond the top", gain, 30.0, Outcome::outOfRange, "-24.000000|24.000000"},
        {"beyond the bottom of a falling one", falling, -1.0, Outcome::outOfRange, "0.0|100.0"},
        {"between two steps", stepped, 25.0, Outcome::between, "20|30"},
        {"on a step", stepped, 30.0, Outcome::found, "30"},
        {"finer than a float can step", fine, 30.0, Outcome::nearest, ""},
        {"words", [](float) { return std::string("Saw"); }, 1.0, Outcome::unsteady, ""},
        {"rising and falling", display("%.2f", [](float v) { return std::sin(6.0 * v); }), 0.5, Outcome::unsteady, ""},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        const NumberSearchResult result = searchNumber(c.wanted, c.show);
        ASSERT_EQ(result.outcome, c.outcome);
        const std::string expected = c.shownThen;
        if (c.outcome == Outcome::found) {
            EXPECT_EQ(c.show(result.value), expected);
        }
        // shownThen is empty for this outcome, since the exact text depends on float rounding; the
        // shown number is read back and compared within 0.0001 instead.
        if (c.outcome == Outcome::nearest) {
            double shown = 0.0;
            int decimals = 0;
            ASSERT_TRUE(readShownNumber(c.show(result.value), shown, decimals));
            EXPECT_NEAR(shown, c.wanted, 1e-4);
        }
        // The two texts are ordered by the number they show, not by position: the falling display
        // shows 100.0 at 0, yet 0.0 is expected as below.
        if (c.outcome == Outcome::outOfRange || c.outcome == Outcome::between) {
            EXPECT_EQ(result.below + "|" + result.above, expected);
        }
    }
}

TEST(TextFold, FoldsAtBlanksThenAfterSlashesAndKeepsShortLines) {
    EXPECT_EQ(foldText("short line"), std::vector<std::string>{"short line"});
    EXPECT_EQ(foldText("one two three four", 9), (std::vector<std::string>{"one two", "  three", "  four"}));
    // The two blanks before a continued line count towards the width: with them /aaaa/bbbb/ would
    // need 13 of 12 columns, so the fold comes after /aaaa/.
    EXPECT_EQ(foldText("path: /aaaa/bbbb/cccc", 12), (std::vector<std::string>{"path:", "  /aaaa/", "  bbbb/cccc"}));
    EXPECT_EQ(foldText("abcdefghij", 6), (std::vector<std::string>{"abcdef", "  ghij"}));
    EXPECT_EQ(foldText("a\nb"), (std::vector<std::string>{"a", "b"}));
    for (const std::string& line : foldText(std::string(300, 'x') + " y/z " + std::string(90, '/'), 80))
        EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace vesk::host
