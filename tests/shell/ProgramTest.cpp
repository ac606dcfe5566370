// Programs: selection, their names and what selecting one changes.
#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;

// Leaves opening to each test, because one of them needs the mode without programs.
class ProgramTest : public TestPluginHost {};

TEST_F(ProgramTest, SelectingAProgramSetsItsValuesAndLeavesTheRest) {
    openPlugin();
    // "Bright" holds six values, for the first six parameters. This one comes later in the list,
    // so its value must survive the selection. The count is taken afterwards so that this change
    // isn't included.
    host.setParameter(kLongName, 0.9f);
    const int before = changes().count;

    host.dispatch(vst2::effSetProgram, 0, 1);
    EXPECT_EQ(host.dispatch(vst2::effGetProgram), 1);
    EXPECT_EQ(host.textRequest(vst2::effGetProgramName), "Bright");
    EXPECT_EQ(host.parameterDisplay(kCutoff), "8000.0");
    // Program values are plain: detune 3 becomes (3 + 10) / 20 = 0.65, shape 2 of 0 to 2 becomes
    // 1, and slot 24 of 0 to 24 becomes 1.
    EXPECT_EQ(host.getParameter(kCurve), 1.0f);
    EXPECT_FLOAT_EQ(host.getParameter(kDetune), 0.65f);
    EXPECT_EQ(host.getParameter(kEnabled), 1.0f);
    EXPECT_EQ(host.getParameter(kShape), 1.0f);
    EXPECT_EQ(host.getParameter(kSlot), 1.0f);
    EXPECT_EQ(host.getParameter(kLongName), 0.9f);  // beyond the program's values
    const Changes afterBright = changes();
    EXPECT_EQ(afterBright.count, before + 6);  // one report per value
    EXPECT_EQ(afterBright.lastIndex, kSlot);
    EXPECT_EQ(afterBright.lastPlain, 24.0f);

    // 5 is raised to the cutoff's minimum of 20, slot 0, and 50 is lowered to the detune's maximum
    // of 10, slot 1. This program has four values, so the shape isn't touched.
    host.dispatch(vst2::effSetProgram, 0, 2);  // values out of range clamp
    EXPECT_EQ(host.getParameter(kCutoff), 0.0f);
    EXPECT_EQ(host.getParameter(kCurve), 0.0f);
    EXPECT_EQ(host.getParameter(kDetune), 1.0f);
    EXPECT_EQ(host.getParameter(kEnabled), 0.0f);
    EXPECT_EQ(host.getParameter(kShape), 1.0f);  // kept from "Bright"
    // The name is longer than the reply allows and arrives cut to its first 24 characters.
    EXPECT_EQ(host.textRequest(vst2::effGetProgramName), std::string(kLongProgramName).substr(0, 24));
    EXPECT_EQ(host.automationCount(), 0u);  // the host is not told
}

TEST_F(ProgramTest, NumbersOutsideTheProgramsChangeNothing) {
    openPlugin();
    host.dispatch(vst2::effSetProgram, 0, 1);
    const int before = changes().count;
    std::vector<std::intptr_t> outside = {3, -1, 1000};
    // Cut to 32 bits, 2^32 + 2 would turn into 2, a valid program. The range check must therefore
    // see the full width, which can be tested just where pointers have 64 bits.
    if (sizeof(std::intptr_t) == 8) outside.push_back(static_cast<std::intptr_t>((std::uint64_t{1} << 32) + 2));
    for (std::intptr_t program : outside) {
        host.dispatch(vst2::effSetProgram, 0, program);
        EXPECT_EQ(host.dispatch(vst2::effGetProgram), 1) << program;
    }
    EXPECT_EQ(changes().count, before);
}

TEST_F(ProgramTest, ProgramNamesByIndex) {
    openPlugin();
    EXPECT_EQ(host.textRequest(vst2::effGetProgramNameIndexed, 0), "Init");
    EXPECT_EQ(host.textRequest(vst2::effGetProgramNameIndexed, 1), "Bright");
    // Without a buffer the call just answers whether the program exists: 2 is the last one, 3 is
    // past the end.
    EXPECT_EQ(host.dispatch(vst2::effGetProgramNameIndexed, 2, 0, nullptr), 1);
    EXPECT_EQ(host.dispatch(vst2::effGetProgramNameIndexed, 3, 0, nullptr), 0);
}

TEST_F(ProgramTest, PluginWithoutProgramsShowsOneNamedDefault) {
    openPlugin(kModeEffect);
    const int before = changes().count;
    // This mode declares no programs. Program 0 can be selected and has a name, but there are no
    // values to apply, so nothing is reported.
    host.dispatch(vst2::effSetProgram, 0, 0);
    EXPECT_EQ(changes().count, before);
    EXPECT_EQ(host.dispatch(vst2::effGetProgram), 0);
    EXPECT_EQ(host.textRequest(vst2::effGetProgramName), "Default");
    EXPECT_EQ(host.textRequest(vst2::effGetProgramNameIndexed, 0), "Default");
    // Filled beforehand to show that a refused index leaves the caller's buffer alone.
    char name[32] = "unchanged";
    EXPECT_EQ(host.dispatch(vst2::effGetProgramNameIndexed, 1, 0, name), 0);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(host.dispatch(vst2::effGetProgramNameIndexed, 0, 0, nullptr), 1);
}

TEST_F(ProgramTest, SelectingAProgramResetsTheNextPassOnce) {
    openPlugin();
    const float resetsBefore = probePass()[kProbeResetCount];
    // Selecting a program leaves a request that the next pass uses up, so the count rises by one
    // there and stays put in the pass after it.
    host.dispatch(vst2::effSetProgram, 0, 1);
    EXPECT_EQ(probePass()[kProbeResetCount], resetsBefore + 1);
    EXPECT_EQ(probePass()[kProbeResetCount], resetsBefore + 1);
}

}  // namespace
