// A host putting its session back presses no button: what it writes to a
// button before it turns the plug-in on is not taken, and a touch once the
// plug-in is on is.
#include "tests/shell/ChunkBuilder.h"
#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;
using mpc::testhost::AudioBuffers;
using mpc::testhost::HostedPlugin;

class HostRestoreTest : public TestPluginHost {
protected:
    // Writes a button as a host does and answers whether the plug-in took it
    // as a press (parameterChanged ran for it).
    bool writeIsPress(bool byText) {
        const int before = changes().count;
        if (byText) {
            std::string label = kFireLabel;
            EXPECT_EQ(host.dispatch(vst2::effString2Parameter, kFire, 0, label.data()), 1);
        } else {
            host.setParameter(kFire, 1.0f);
        }
        // A press reaches parameterChanged at once, and the worker it starts
        // may at once change detune and put the button back: any change at
        // all tells a press, since a write not taken changes nothing.
        return changes().count > before;
    }

    void runPass() {
        AudioBuffers inputs(host.effect()->numInputs, 128, 0.0f);
        AudioBuffers outputs(host.effect()->numOutputs, 128, 0.0f);
        host.processReplacing(inputs.pointers(), outputs.pointers(), 128);
    }

    // A touch is served: the plug-in's worker sets detune and puts the button back.
    ::testing::AssertionResult touchIsServed() {
        host.setParameter(kFire, 1.0f);
        if (!HostedPlugin::waitUntil([&] { return host.parameterDisplay(kDetune) == "7"; }))
            return ::testing::AssertionFailure()
                   << "the worker never ran; detune shows " << host.parameterDisplay(kDetune);
        if (!HostedPlugin::waitUntil([&] { return host.getParameter(kFire) == 0.0f; }))
            return ::testing::AssertionFailure() << "the button stays pressed";
        return ::testing::AssertionSuccess();
    }
};

// The order Ardour loads a session in: every value it saved that differs
// from the fresh plug-in's by setParameter (a button saved while pressed
// among them), then a resume, the program, the chunk, another resume and
// the first pass.
TEST_F(HostRestoreTest, SessionLoadedInArdoursOrderPressesNothing) {
    openPlugin();
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(vst2::effSetBlockSize, 0, 1024);

    EXPECT_FALSE(writeIsPress(false));
    EXPECT_EQ(host.getParameter(kFire), 0.0f);
    EXPECT_EQ(host.parameterDisplay(kFire), "Idle");
    // Other parameters take the host's values as always.
    int before = changes().count;
    host.setParameter(kDetune, 0.25f);
    EXPECT_EQ(changes().count, before + 1);
    EXPECT_EQ(host.parameterDisplay(kDetune), "-5");

    host.dispatch(vst2::effMainsChanged, 0, 1);
    host.dispatch(vst2::effSetProgram, 0, 0);
    ChunkBuilder saved = ChunkBuilder().header(3).record("fire", 1.0f, 1.0f).record("detune", -5.0f, 0.25f);
    saved.record("shape", 2.0f, 1.0f).extra("");
    before = changes().count;
    ASSERT_EQ(host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(saved.data.size()), saved.data.data()), 1);
    EXPECT_EQ(changes().count, before + 2);  // detune and shape, not the button
    host.dispatch(vst2::effMainsChanged, 0, 1);
    runPass();

    EXPECT_EQ(host.getParameter(kFire), 0.0f);
    EXPECT_EQ(host.parameterDisplay(kFire), "Idle");
    EXPECT_EQ(host.parameterDisplay(kDetune), "-5");
    EXPECT_EQ(host.parameterDisplay(kShape), "Saw");
    // The host was told that the button stays at rest, so its own control follows.
    ASSERT_TRUE(HostedPlugin::waitUntil([&] { return host.automationCount(kFire) >= 1; }));
    for (const mpc::testhost::Automation& automation : host.automations()) {
        if (automation.index == kFire) {
            EXPECT_EQ(automation.value, 0.0f);
        }
    }

    // The user's first touch after the load runs at once.
    EXPECT_TRUE(touchIsServed());
}

// When a host's write to a button is a press: only once the host has turned
// the plug-in on, by a resume or by its first processing pass.
TEST_F(HostRestoreTest, ButtonWritesArePressesOnlyOnceTurnedOn) {
    struct Case {
        const char* name;
        bool resume;
        bool pass;
        bool byText;
        bool press;
    };
    const Case cases[] = {
        {"fresh instance", false, false, false, false},
        {"fresh instance, by its label", false, false, true, false},
        {"resumed", true, false, false, true},
        {"resumed, by its label", true, false, true, true},
        {"processed without a resume", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openPlugin();
        host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        host.dispatch(vst2::effSetBlockSize, 0, 128);
        if (c.resume) host.dispatch(vst2::effMainsChanged, 0, 1);
        if (c.pass) runPass();
        EXPECT_EQ(writeIsPress(c.byText), c.press);
        if (c.press) {
            ASSERT_TRUE(HostedPlugin::waitUntil([&] { return host.parameterDisplay(kDetune) == "7"; }));
        } else {
            EXPECT_EQ(host.getParameter(kFire), 0.0f);
            // Turned on later, the plug-in has no press left over, and takes a touch.
            host.dispatch(vst2::effMainsChanged, 0, 1);
            EXPECT_NE(host.parameterDisplay(kDetune), "7");
            EXPECT_TRUE(touchIsServed());
        }
        host.close();
        host.unload();
    }
}

}  // namespace
