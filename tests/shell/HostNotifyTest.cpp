// The plug-in changing its own parameters from its own thread, and the test
// host telling instances apart even before it knows their record.
#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;
using mpc::testhost::HostedPlugin;

// Follows parameter changes made on the plug-in's own thread until the host has recorded them as
// automate calls. Pressing fire makes the worker set detune to 7 and then release the button, and
// the host hears of both. Since the reports come from another thread, each test waits for the
// expected count before it reads the records.
class HostNotifyTest : public TestPluginHost {};

TEST_F(HostNotifyTest, WorkerChangesAreReportedWithTheirNormalisedValue) {
    openPlugin();
    turnOn();
    host.setParameter(kDetune, 0.0f);
    const std::size_t mark = host.automationCount();
    host.setParameter(kFire, 1.0f);
    // The release is reported after detune, so once it has arrived both reports are in.
    ASSERT_TRUE(HostedPlugin::waitUntil([&] { return host.automationCount(kFire) == 1; }));
    const std::vector<mpc::testhost::Automation> sent = host.automationsSince(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].index, kDetune);
    EXPECT_FLOAT_EQ(sent[0].value, 0.85f);  // plain 7 on -10..10
    EXPECT_EQ(sent[1].index, kFire);
    EXPECT_EQ(sent[1].value, 0.0f);
    EXPECT_EQ(host.getParameter(kFire), 0.0f);
    EXPECT_EQ(host.parameterDisplay(kFire), "Idle");
    EXPECT_EQ(host.parameterDisplay(kDetune), "7");
    for (const mpc::testhost::HostCall& call : host.hostCalls()) {
        if (call.opcode != vst2::audioMasterAutomate) continue;
        EXPECT_EQ(call.effect, host.effect());
        EXPECT_EQ(call.value, 0);
        EXPECT_FALSE(call.withPointer);
    }
}

TEST_F(HostNotifyTest, ButtonPressedByTextAlsoRuns) {
    openPlugin();
    turnOn();
    std::string label = kFireLabel;
    ASSERT_EQ(host.dispatch(vst2::effString2Parameter, kFire, 0, label.data()), 1);
    EXPECT_TRUE(HostedPlugin::waitUntil([&] { return host.automationCount(kFire) == 1; }));
    EXPECT_EQ(host.parameterDisplay(kDetune), "7");  // the worker ran
    host.clearRecords();
    EXPECT_EQ(host.automationCount(), 0u);
    EXPECT_TRUE(host.hostCalls().empty());
}

TEST_F(HostNotifyTest, CallsBeforeTheRecordIsKnownReachTheRightHost) {
    setenv(kModeVariable, kModeEarlyNotify, 1);
    // Repeated because the moment at which the early calls arrive can differ from run to run.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        HostedPlugin first;
        HostedPlugin second;
        std::string error;
        ASSERT_TRUE(first.open(MPC_TESTPLUGIN_PATH, error)) << error;
        ASSERT_TRUE(second.open(MPC_TESTPLUGIN_PATH, error)) << error;
        ASSERT_TRUE(HostedPlugin::waitUntil(
            [&] { return first.automationCount(kDetune) == 1 && second.automationCount(kDetune) == 1; }));
        // Detune runs from -10 to 10, so plain -4 becomes (-4 + 10) / 20 = 0.3.
        EXPECT_FLOAT_EQ(first.automations()[0].value, 0.3f);  // plain -4
        for (HostedPlugin* plugin : {&first, &second})
            for (const mpc::testhost::HostCall& call : plugin->hostCalls()) {
                // Other calls are left out because the version question carries a null record.
                if (call.opcode == vst2::audioMasterAutomate) {
                    EXPECT_EQ(call.effect, plugin->effect());
                }
            }
    }
}

}  // namespace
