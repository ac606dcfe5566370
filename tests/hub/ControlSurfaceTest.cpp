// The control surface as the host sees it through the real library.
#include "tests/hub/HubFixture.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {
namespace {

class ControlSurfaceTest : public HubTest {};

TEST_F(ControlSurfaceTest, FreshHubShowsItsParameters) {
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    ASSERT_TRUE(waitText(kSummary, "all installed"));  // the last line of the first refresh
    const char* names[] = {"Info",   "Plugin",  "Status",   "Action", "Check",    "Update All",  "Restart",
                           "Hub",    "Update Hub", "Accept", "Step",  "Progress", "Guide",       "Summary",
                           "Plugin List", "Info 2", "Check Info", "Accepted"};
    // names holds 18 entries, so kFirstState must not exceed 18, or this loop reads past the
    // array. The streamed index tells which parameter differed.
    for (std::int32_t i = 0; i < kFirstState; ++i) EXPECT_EQ(host.parameterName(i), names[i]) << i;
    for (int row = 0; row < knownPluginCount; ++row) {
        // Row and parameter go together: knownPlugins[row] is shown at kFirstState + row, so
        // reordering that table also moves the states the host sees.
        EXPECT_EQ(host.parameterName(kFirstState + row), std::string("State ") + knownPlugins[row].id);
        EXPECT_EQ(text(kFirstState + row), "To install");
    }
    EXPECT_EQ(host.parameterName(kUninstall), "Uninstall");

    for (std::int32_t button : {kAction, kCheck, kUpdateAll, kUpdateHub, kAccept, kUninstall})
        EXPECT_EQ(text(button), "Idle") << button;
    EXPECT_EQ(text(kStep), "Accept");
    EXPECT_EQ(text(kPluginList), "Closed");
    EXPECT_EQ(text(kProgress), "0.00");
    EXPECT_EQ(text(kPlugin), knownPlugins[0].displayName);
    EXPECT_EQ(text(kHub), "Vesk Hub 1.2.2");
    EXPECT_EQ(text(kStatus), "Not installed");
    EXPECT_EQ(text(kSummary), "all installed");
    EXPECT_EQ(text(kRestart), "");
    EXPECT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    // The address shown is the origin that SetUp() puts in VESK_TEST_SERVER_ORIGIN, without its
    // scheme; change one and the other must follow.
    EXPECT_EQ(text(kGuide), "Read the licence at 127.0.0.1:1");

    // The record the host sees.
    const vst2::AEffect* effect = host.effect();
    EXPECT_EQ(effect->numParams, 44);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags, 0x130);
    EXPECT_EQ(effect->uniqueID, vst2::fourCharacters('V', 'K', 'h', 'b'));
    EXPECT_EQ(effect->version, 1202);
    EXPECT_EQ(host.textRequest(vst2::effGetEffectName), "Vesk Hub");
    EXPECT_EQ(host.textRequest(vst2::effGetVendorString), "Studio Vesk");
    for (std::int32_t i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(host.dispatch(vst2::effCanBeAutomated, i), 0) << i;
}

TEST_F(ControlSurfaceTest, ProcessingIsSilent) {
    openHub();
    // The buffers start non-zero so that zeros afterwards prove the hub wrote them; a hub that
    // left its outputs untouched would fail. The null input goes with numInputs being 0.
    std::vector<float> left(512, 0.7f), right(512, -0.3f);
    float* outputs[] = {left.data(), right.data()};
    host.processReplacing(nullptr, outputs, 512);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
}

TEST_F(ControlSurfaceTest, ButtonPressesNeedHalfWayOrMore) {
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    // 0.3 raises nothing: no command pass follows, the record stays absent.
    std::size_t mark = host.automationCount();
    host.setParameter(kAccept, 0.3f);
    // This wait is meant to time out, so the test spends the full 600 ms here. As no reset came,
    // the same mark still serves for the press at 0.7.
    EXPECT_FALSE(waitButtonsReset(mark, 600));
    EXPECT_FALSE(fileExists(hubFolder + "/licence-accepted.txt"));
    // 0.7 is a press.
    host.setParameter(kAccept, 0.7f);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_TRUE(fileExists(hubFolder + "/licence-accepted.txt"));
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");
}

TEST_F(ControlSurfaceTest, RestoredPressedButtonIssuesItsCommand) {
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    void* chunk = nullptr;
    std::intptr_t size = host.dispatch(vst2::effGetChunk, 0, 0, &chunk);
    ASSERT_GT(size, 0);
    // A copy is edited, so the chunk the hub handed out stays as it was.
    std::string saved(static_cast<char*>(chunk), static_cast<std::size_t>(size));
    // A project saved while "accept" stood on its pressed value.
    std::size_t record = saved.find(std::string("\x06" "accept"));
    // The search text is written as two literals because a hex escape takes in every hex digit
    // that follows: joined, the letters "acce" would become part of the number.
    ASSERT_NE(record, std::string::npos);
    const float pressed = 1.0f;
    // One leading byte and the six letters of "accept" take 7 bytes, so the two floats stand at
    // record + 7 and record + 11. Each is replaced four bytes for four, which keeps the length
    // equal to size for effSetChunk.
    saved.replace(record + 7, 4, reinterpret_cast<const char*>(&pressed), 4);
    saved.replace(record + 11, 4, reinterpret_cast<const char*>(&pressed), 4);

    std::size_t mark = host.automationCount();
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, size, saved.data()), 1);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_TRUE(fileExists(hubFolder + "/licence-accepted.txt"));
}

}  // namespace
}  // namespace vesk::test
