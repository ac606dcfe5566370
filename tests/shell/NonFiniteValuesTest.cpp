// Non-numbers from the host (NaN, infinities) never reach a value slot,
// whichever way they come in.
#include <limits>

#include "tests/shell/ChunkBuilder.h"
#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

class NonFiniteValuesTest : public TestPluginHost {
protected:
    void SetUp() override { openPlugin(); }
};

TEST_F(NonFiniteValuesTest, SetParameterIgnoresThem) {
    host.setParameter(kDetune, 0.65f);
    host.setParameter(kCutoff, 0.5f);
    const int before = changes().count;
    for (const float value : {kNaN, -kNaN, kInfinity, -kInfinity}) {
        host.setParameter(kDetune, value);
        host.setParameter(kCutoff, value);
    }
    EXPECT_EQ(host.getParameter(kDetune), 0.65f);
    EXPECT_EQ(host.getParameter(kCutoff), 0.5f);
    EXPECT_EQ(changes().count, before);
    EXPECT_EQ(host.parameterDisplay(kDetune), "3");
}

TEST_F(NonFiniteValuesTest, TextsThatReadAsThemAreRefused) {
    host.setParameter(kCurve, 0.25f);
    const int before = changes().count;
    for (const char* text : {"nan", "NAN", "-nan", "nan(123)", "inf", "-inf", "INFINITY", "1e999", "-1e999"}) {
        std::string value = text;
        EXPECT_EQ(host.dispatch(vst2::effString2Parameter, kCurve, 0, value.data()), 0) << text;
        EXPECT_EQ(host.getParameter(kCurve), 0.25f) << text;
    }
    EXPECT_EQ(changes().count, before);
}

// The plain value decides: a record without one is skipped, a record whose
// normalised value is no number restores from its plain value.
TEST_F(NonFiniteValuesTest, ChunkRecordsFallBackOnTheirPlainValue) {
    host.setParameter(kDetune, 0.65f);
    host.setParameter(kShape, 0.5f);
    host.setParameter(kCutoff, 0.5f);
    host.setParameter(kLongName, 0.9f);
    const ChunkBuilder chunk = ChunkBuilder()
                                   .header(5)
                                   .record("detune", kNaN, 0.25f)
                                   .record("shape", 2.0f, kInfinity)
                                   .record("cutoff", -kInfinity, 0.5f)
                                   .record("longname", 0.0f, kNaN)
                                   .record("curve", 1.0f, 1.0f)
                                   .extra("");
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(chunk.data.size()),
                            const_cast<std::uint8_t*>(chunk.data.data())),
              1);
    EXPECT_EQ(host.getParameter(kDetune), 0.65f);   // no plain value: left as it was
    EXPECT_EQ(host.getParameter(kShape), 1.0f);     // plain 2 of a 3-value list
    EXPECT_EQ(host.getParameter(kCutoff), 0.0f);    // an endless plain value clamps to the minimum
    EXPECT_EQ(host.getParameter(kLongName), 0.5f);  // plain 0 of -1..1
    EXPECT_EQ(host.getParameter(kCurve), 1.0f);

    const ChunkBuilder version1 = ChunkBuilder().header(2, 1).record("detune", kNaN).record("shape", 0.0f).extra("");
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(version1.data.size()),
                            const_cast<std::uint8_t*>(version1.data.data())),
              1);
    EXPECT_EQ(host.getParameter(kDetune), 0.65f);
    EXPECT_EQ(host.getParameter(kShape), 0.0f);
}

}  // namespace
