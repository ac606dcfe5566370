// The exact value rules: nearest, toPlain, toNormalised, formatValue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shell/Parameter.h"
#include "shell/Plugin.h"

namespace {

using mpc::Parameter;
using mpc::ParamKind;

// Checks the conversions between normalised and plain values, and from plain values to text,
// against tables of worked cases. Small builders make one parameter of each kind, and each table
// row pairs such a parameter with an input and the expected result. Loops run the rows through a
// single assertion, with the row's label added to any failure. The cases gather at the edges:
// halves, reversed or flat ranges, lists of no or one value, and inputs out of range.
Parameter continuous(float minimum, float maximum, float skew = 1.0f, bool logarithmic = false, int precision = 2) {
    Parameter parameter;
    parameter.kind = ParamKind::Continuous;
    parameter.minimum = minimum;
    parameter.maximum = maximum;
    parameter.skew = skew;
    parameter.logarithmic = logarithmic;
    parameter.precision = precision;
    return parameter;
}

// Borrows the range from continuous() and then changes the kind. The precision of 2 stays set, yet
// the format cases expect whole numbers without decimals.
Parameter integer(float minimum, float maximum) {
    Parameter parameter = continuous(minimum, maximum);
    parameter.kind = ParamKind::Integer;
    return parameter;
}

Parameter switchParameter() {
    Parameter parameter;
    parameter.kind = ParamKind::Switch;
    return parameter;
}

// Names the values "v0", "v1" and so on; a count of 0 gives a list without values.
Parameter list(std::size_t count) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back("v" + std::to_string(i));
    return mpc::Plugin::makeListParameter("list", "List", values, 0);
}

// A button is a list of two positions here, so 0.49 maps to rest and 0.5 to pressed.
Parameter button() { return mpc::Plugin::makeListParameter("button", "Button", {"Idle", "Go"}, 0); }

// The input is normalised in the toPlain table and plain in the toNormalised table. A tolerance of
// 0 demands the exact value.
struct MappingCase {
    const char* what;
    Parameter parameter;
    float input;
    float expected;
    float tolerance;
};

// Rounding to the even neighbour would turn 2.5 into 2, and adding a half and flooring would turn
// -2.5 into -2; both fail here.
TEST(NearestTest, HalvesGoAwayFromZero) {
    const double cases[][2] = {{0.5, 1}, {2.5, 3}, {-0.5, -1}, {-2.5, -3}, {1.49, 1}, {-1.49, -1}, {12.48, 12}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(mpc::nearest(c[0]), c[1]) << c[0];
}

// Positions scale by the number of steps and then round: 0.52 * 24 = 12.48 gives 12, while 0.53 *
// 24 = 12.72 gives 13. For integers, -10 + 0.625 * 20 = 2.5 gives 3. A reversed range runs
// downwards: 10 - 0.25 * 20 = 5. Skew 2 takes the square root, so 0.25 becomes 0.5. A logarithmic
// range starting at 0 has no finite ratio between its ends, so it is expected to act as linear.
TEST(ToPlainTest, MapsEveryKindAsSpecified) {
    const MappingCase cases[] = {
        {"button below half", button(), 0.49f, 0.0f, 0.0f},
        {"button at half", button(), 0.5f, 1.0f, 0.0f},
        {"25 values at half", list(25), 0.5f, 12.0f, 0.0f},
        {"25 values at 0.52", list(25), 0.52f, 12.0f, 0.0f},
        {"25 values at 0.53", list(25), 0.53f, 13.0f, 0.0f},
        {"3 values above range", list(3), 1.7f, 2.0f, 0.0f},
        {"one value", list(1), 0.9f, 0.0f, 0.0f},
        {"no values", list(0), 0.9f, 0.0f, 0.0f},
        {"integer +2.5", integer(-10, 10), 0.625f, 3.0f, 0.0f},
        {"integer -2.5", integer(-10, 10), 0.375f, -3.0f, 0.0f},
        {"integer below range", integer(-10, 10), -0.5f, -10.0f, 0.0f},
        {"integer above range", integer(-10, 10), 1.5f, 10.0f, 0.0f},
        {"integer reversed range", integer(10, -10), 0.25f, 5.0f, 0.0f},
        {"switch at half", switchParameter(), 0.5f, 1.0f, 0.0f},
        {"switch below half", switchParameter(), 0.4999f, 0.0f, 0.0f},
        {"logarithmic middle", continuous(20, 20000, 1, true), 0.5f, 632.4555f, 0.01f},
        {"logarithmic bottom", continuous(20, 20000, 1, true), 0.0f, 20.0f, 0.001f},
        {"logarithmic top", continuous(20, 20000, 1, true), 1.0f, 20000.0f, 0.01f},
        {"logarithmic from zero is linear", continuous(0, 100, 1, true), 0.5f, 50.0f, 0.0001f},
        {"skew 2", continuous(0, 1, 2), 0.25f, 0.5f, 1e-6f},
        {"skew 0.5", continuous(0, 1, 0.5f), 0.5f, 0.25f, 1e-6f},
        {"linear", continuous(-1, 1), 0.25f, -0.5f, 1e-6f},
        {"linear clamped input", continuous(-1, 1), 2.0f, 1.0f, 0.0f},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(mpc::toPlain(c.parameter, c.input), c.expected, c.tolerance);
    }
}

// The inverse direction does not round lists or integers: 12.4 of 24 steps stays about 0.517. Flat
// ranges must give 0 instead of dividing by zero. In the range from 10 down to -10, 5 lies a
// quarter of the way along, and 20 lies beyond the starting end, so it clamps to 0 and not to 1.
TEST(ToNormalisedTest, MapsEveryKindAsSpecified) {
    const MappingCase cases[] = {
        {"button pressed", button(), 1.0f, 1.0f, 0.0f},
        {"button at rest", button(), 0.0f, 0.0f, 0.0f},
        {"25 values last", list(25), 24.0f, 1.0f, 0.0f},
        {"25 values middle", list(25), 12.0f, 0.5f, 0.0f},
        {"list is not rounded", list(25), 12.4f, 12.4f / 24.0f, 1e-6f},
        {"list above range", list(25), 30.0f, 1.0f, 0.0f},
        {"list below range", list(25), -3.0f, 0.0f, 0.0f},
        {"one value", list(1), 0.0f, 0.0f, 0.0f},
        {"switch at half", switchParameter(), 0.5f, 1.0f, 0.0f},
        {"switch below half", switchParameter(), 0.49f, 0.0f, 0.0f},
        {"integer", integer(-10, 10), 3.0f, 0.65f, 1e-6f},
        {"integer above range", integer(-10, 10), 20.0f, 1.0f, 0.0f},
        {"integer below range", integer(-10, 10), -20.0f, 0.0f, 0.0f},
        {"integer flat range", integer(5, 5), 5.0f, 0.0f, 0.0f},
        {"integer reversed range", integer(10, -10), 5.0f, 0.25f, 1e-6f},
        {"integer reversed range clamped", integer(10, -10), 20.0f, 0.0f, 0.0f},
        {"logarithmic middle", continuous(20, 20000, 1, true), 632.46f, 0.5f, 1e-5f},
        {"logarithmic below range", continuous(20, 20000, 1, true), 5.0f, 0.0f, 0.0f},
        {"logarithmic above range", continuous(20, 20000, 1, true), 1e9f, 1.0f, 0.0f},
        {"skew 2", continuous(0, 1, 2), 0.5f, 0.25f, 1e-6f},
        {"flat continuous", continuous(3, 3), 3.0f, 0.0f, 0.0f},
        {"linear", continuous(-1, 1), -0.5f, 0.25f, 1e-6f},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(mpc::toNormalised(c.parameter, c.input), c.expected, c.tolerance);
    }
}

// Exact equality holds although steps such as 1/24 have no exact float: toPlain rounds to the
// nearest position and so removes the small error. A host that stores only normalised values
// therefore gets the same position back.
TEST(ToNormalisedTest, RoundTripsEveryIntegerAndListPosition) {
    const Parameter whole = integer(-10, 10);
    for (int v = -10; v <= 10; ++v) EXPECT_EQ(mpc::toPlain(whole, mpc::toNormalised(whole, float(v))), float(v));
    const Parameter positions = list(25);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(mpc::toPlain(positions, mpc::toNormalised(positions, float(k))), float(k));
}

// Here the input is a plain value, and the text has to match completely.
struct FormatCase {
    const char* what;
    Parameter parameter;
    float plain;
    const char* expected;
};

// The sign depends on the rounded result: -0.001 at two decimals is "0.00", while -0.01 keeps its
// minus. List positions round before the lookup, so 1.4 finds "Square" and 1.5 finds "Saw", and
// positions outside the list take the nearest end. An empty list gives empty text.
TEST(FormatValueTest, PrintsEveryKindAsSpecified) {
    Parameter shapes = mpc::Plugin::makeListParameter("shape", "Shape", {"Sine", "Square", "Saw"}, 0);
    const FormatCase cases[] = {
        {"tiny negative shows no sign", continuous(-1, 1), -0.001f, "0.00"},
        {"small negative keeps its sign", continuous(-1, 1), -0.01f, "-0.01"},
        {"negative rounding to zero, no decimals", continuous(-1, 1, 1, false, 0), -0.4f, "0"},
        {"precision 4", continuous(0, 2, 1, false, 4), 1.5f, "1.5000"},
        {"precision 0 rounds", continuous(0, 5, 1, false, 0), 3.6f, "4"},
        {"integer half up", integer(-10, 10), 2.5f, "3"},
        {"integer half down", integer(-10, 10), -2.5f, "-3"},
        {"integer near zero", integer(-10, 10), -0.4f, "0"},
        {"list position", shapes, 1.4f, "Square"},
        {"list half rounds up", shapes, 1.5f, "Saw"},
        {"list above range", shapes, 7.0f, "Saw"},
        {"list below range", shapes, -2.0f, "Sine"},
        {"empty list", list(0), 0.0f, ""},
        {"switch on", switchParameter(), 0.5f, "On"},
        {"switch off", switchParameter(), 0.49f, "Off"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mpc::formatValue(c.parameter, c.plain), c.expected);
    }
}

TEST(FormatValueTest, LongNumbersAreCutAt63Characters) {
    // The value has 39 digits before the point, so with 40 decimals the full text would take 80
    // characters. It also shows that formatValue does not clamp a continuous value to its range,
    // here 0 to 1.
    const std::string text = mpc::formatValue(continuous(0, 1, 1, false, 40), 3e38f);
    EXPECT_EQ(text.size(), 63u);
    EXPECT_EQ(text.substr(0, 10), "3000000005");  // the start of the number, not the end
}

// Converting a floating-point value that does not fit into int is undefined in C++, so the value
// must be limited first. The expected texts are the ends of a 32-bit int, not the parameter's own
// limits 0 and 1.
TEST(FormatValueTest, IntegerOutsideTheIntRangeStaysDefined) {
    EXPECT_EQ(mpc::formatValue(integer(0, 1), 1e20f), "2147483647");
    EXPECT_EQ(mpc::formatValue(integer(0, 1), -1e20f), "-2147483648");
}

}  // namespace
