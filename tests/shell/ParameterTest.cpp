// Parameter values from the host: setParameter / getParameter and
// effString2Parameter. None of them is reported back to the host.
#include <string>

#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;

// Changes parameters the way a host does, by normalised value and by text, on a plug-in opened
// afresh for each test. Each change is checked on two sides: the slot read back through
// getParameter, and the plain value the plug-in was told, read through changes(). The host's
// automation count must stay at zero, since it made the changes itself.
class ParameterTest : public TestPluginHost {
protected:
    void SetUp() override { openPlugin(); }
};

TEST_F(ParameterTest, SetParameterStoresClampedValueAndReportsPlain) {
    struct Case {
        std::int32_t index;
        float value;
        float stored;
        float plain;
    };
    // Slots keep the clamped value unrounded while the report is rounded: detune 0.625 is -10 +
    // 0.625 * 20 = 2.5, reported as 3, and shape 0.6 is 1.2 on positions 0..2, reported as 1.
    const Case cases[] = {
        {kDetune, 0.625f, 0.625f, 3.0f}, {kDetune, 1.5f, 1.0f, 10.0f}, {kDetune, -2.0f, 0.0f, -10.0f},
        {kShape, 0.6f, 0.6f, 1.0f},      {kEnabled, 0.2f, 0.2f, 0.0f}, {kCutoff, 1.0f, 1.0f, 20000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " <- " + std::to_string(c.value));
        // Taken anew for each case, so every write must give exactly one report, even when the
        // value was clamped.
        const int before = changes().count;
        host.setParameter(c.index, c.value);
        EXPECT_EQ(host.getParameter(c.index), c.stored);
        const Changes after = changes();
        EXPECT_EQ(after.count, before + 1);
        EXPECT_EQ(after.lastIndex, c.index);
        EXPECT_FLOAT_EQ(after.lastPlain, c.plain);
    }
    EXPECT_EQ(host.automationCount(), 0u);
}

TEST_F(ParameterTest, InvalidIndexesAreIgnored) {
    const int before = changes().count;
    // Covers both edges: -1 lies just below the first index and kParameterCount just past the
    // last.
    for (std::int32_t index : {-1, static_cast<std::int32_t>(kParameterCount), 1000}) {
        host.setParameter(index, 0.3f);
        EXPECT_EQ(host.getParameter(index), 0.0f);
    }
    EXPECT_EQ(changes().count, before);
}

struct StringCase {
    const char* what;
    std::int32_t index;
    const char* text;
    std::intptr_t answer;
    float normalised;  // expected afterwards (unchanged when refused)
};

TEST_F(ParameterTest, TextsSetListsByExactValueAndOthersByNumber) {
    // Numbers are plain values: "3.4" on -10..10 gives 13.4 / 20 = 0.67 and "5 st" gives 15 / 20 =
    // 0.75. A list takes only its own texts, so "2" is refused although "Saw" sits at position 2.
    const StringCase cases[] = {
        {"list value", kShape, "Saw", 1, 1.0f},
        {"list value, other case", kShape, "saw", 0, 0.5f},
        {"list value with a space", kShape, "Sine ", 0, 0.5f},
        {"list first value", kShape, "Sine", 1, 0.0f},
        {"empty list", kEmptyList, "", 0, 0.0f},
        {"one-value list", kSingleList, "Only", 1, 0.0f},
        {"number on a list", kShape, "2", 0, 0.5f},
        {"integer keeps the fraction until shown", kDetune, "3.4", 1, 0.67f},
        {"integer clamps", kDetune, "-99", 1, 0.0f},
        {"number with trailing text", kDetune, "5 st", 1, 0.75f},
        {"switch", kEnabled, "0.7", 1, 1.0f},
        {"logarithmic", kCutoff, "20000", 1, 1.0f},
        {"huge number clamps", kCurve, "1e300", 1, 1.0f},
        {"not a number", kCurve, "abc", 0, 0.25f},
        {"empty text", kCurve, "", 0, 0.25f},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Refused texts must leave a known value behind, so the parameters they are tried on are
        // set again before each case.
        host.setParameter(kShape, 0.5f);
        host.setParameter(kCurve, 0.25f);
        host.setParameter(kEnabled, 0.0f);
        // The dispatcher takes a writable pointer, so the literal is copied into a string first.
        std::string text = c.text;
        EXPECT_EQ(host.dispatch(vst2::effString2Parameter, c.index, 0, text.data()), c.answer);
        EXPECT_FLOAT_EQ(host.getParameter(c.index), c.normalised);
    }
    EXPECT_EQ(host.automationCount(), 0u);  // the host made the changes: none is reported back
}

TEST_F(ParameterTest, TextSetReportsTheChangeToThePlugin) {
    std::string text = "-7";
    ASSERT_EQ(host.dispatch(vst2::effString2Parameter, kDetune, 0, text.data()), 1);
    const Changes after = changes();
    EXPECT_EQ(after.lastIndex, kDetune);
    // Exact comparison works because an integer parameter reports a rounded value, whatever the
    // slot 0.15 maps back to.
    EXPECT_EQ(after.lastPlain, -7.0f);
    EXPECT_EQ(host.parameterDisplay(kDetune), "-7");
}

}  // namespace
