// The control surface as the host sees it through the real library.
#include <algorithm>
#include <cstdio>

#include "tests/hub/HubFixture.h"
#include "tests/support/HubVersion.h"
#include "tests/support/TestFiles.h"
#include "tools/testhost/GenericEditor.h"

namespace vesk::test {
namespace {

class ControlSurfaceTest : public HubTest {};

TEST_F(ControlSurfaceTest, FreshHubShowsItsParameters) {
    shortenRetryPauses();
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    ASSERT_TRUE(waitText(kSummary, "all installed"));  // the last line of the first refresh
    const char* names[] = {"Info",    "Plugin",  "Status",      "Action", "Check",      "Update All",
                           "Restart", "Hub",     "Update Hub",  "Accept", "Step",       "Progress",
                           "Guide",   "Summary", "Plugin List", "Info 2", "Check Info", "Accepted"};
    for (std::int32_t i = 0; i < kFirstState; ++i) EXPECT_EQ(host.parameterName(i), names[i]) << i;
    for (int row = 0; row < knownPluginCount; ++row) {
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
    EXPECT_EQ(text(kGuide), "Read the licence at 127.0.0.1:1");

    // The record the host sees.
    const vst2::AEffect* effect = host.effect();
    EXPECT_EQ(effect->numParams, 44);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags, 0x130);
    EXPECT_EQ(effect->uniqueID, vst2::fourCharacters('V', 'K', 'h', 'b'));
    EXPECT_EQ(effect->version, builtHubVstVersion());
    EXPECT_EQ(host.textRequest(vst2::effGetEffectName), "Vesk Hub");
    EXPECT_EQ(host.textRequest(vst2::effGetVendorString), "Studio Vesk");
    // Only the choice of a plug-in is automatable: a host replaying it starts
    // nothing, while buttons would press and texts are the hub's alone.
    for (std::int32_t i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(host.dispatch(vst2::effCanBeAutomated, i), i == kPlugin ? 1 : 0) << i;
}

// What each parameter tells a host that builds its own controls: lists give
// their entries as steps of the 0 to 1 range, buttons and the two-entry list
// are switches, texts and the progress bar plain 0 to 1 values. None
// declares an integer range.
TEST_F(ControlSurfaceTest, PropertiesGiveEachControlItsShape) {
    openHub();
    const struct {
        std::int32_t index;
        std::int32_t flags;
        float step;
    } shapes[] = {
        {kInfo, 0x00, 0.0f},      {kPlugin, 0x04, 1.0f / 24.0f}, {kStatus, 0x00, 0.0f},     {kAction, 0x05, 1.0f},
        {kCheck, 0x05, 1.0f},     {kUpdateAll, 0x05, 1.0f},      {kRestart, 0x00, 0.0f},    {kHub, 0x00, 0.0f},
        {kUpdateHub, 0x05, 1.0f}, {kAccept, 0x05, 1.0f},         {kStep, 0x04, 0.5f},       {kProgress, 0x00, 0.0f},
        {kGuide, 0x00, 0.0f},     {kSummary, 0x00, 0.0f},        {kPluginList, 0x05, 1.0f}, {kInfo2, 0x00, 0.0f},
        {kCheckInfo, 0x00, 0.0f}, {kAccepted, 0x00, 0.0f},       {kUninstall, 0x05, 1.0f},
    };
    std::vector<bool> seen(kParameterCount, false);
    const auto check = [this](std::int32_t index, std::int32_t flags, float step) {
        SCOPED_TRACE(host.parameterName(index));
        vst2::VstParameterProperties properties{};
        ASSERT_EQ(host.dispatch(vst2::effGetParameterProperties, index, 0, &properties), 1);
        EXPECT_EQ(properties.flags, flags);
        EXPECT_FLOAT_EQ(properties.stepFloat, step);
        EXPECT_FLOAT_EQ(properties.largeStepFloat, step);
        EXPECT_EQ(properties.minInteger, 0);
        EXPECT_EQ(properties.maxInteger, 0);
        EXPECT_EQ(std::string(properties.label), host.parameterName(index));
    };
    for (const auto& shape : shapes) {
        check(shape.index, shape.flags, shape.step);
        seen[static_cast<std::size_t>(shape.index)] = true;
    }
    for (int row = 0; row < knownPluginCount; ++row) {
        check(kFirstState + row, 0x04, 0.5f);
        seen[static_cast<std::size_t>(kFirstState + row)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);  // every parameter has its row
}

// A host's generic editor makes its controls from the properties alone and
// writes the control's own numbers: moved from end to end, the "plugin"
// control selects every plug-in once, in order; the buttons are toggles.
TEST_F(ControlSurfaceTest, GenericEditorSelectsEveryPluginAndTogglesButtons) {
    openHub();
    vst2::VstParameterProperties properties{};
    ASSERT_EQ(host.dispatch(vst2::effGetParameterProperties, kPlugin, 0, &properties), 1);
    const mpc::testhost::EditorControl list = mpc::testhost::editorControl(properties);
    EXPECT_FALSE(list.toggle);
    std::vector<std::string> shown, names;
    for (const float position : mpc::testhost::editorPositions(list)) {
        host.setParameter(kPlugin, position);
        shown.push_back(text(kPlugin));
    }
    for (int row = 0; row < knownPluginCount; ++row) names.push_back(knownPlugins[row].displayName);
    EXPECT_EQ(shown, names);

    for (std::int32_t button : {kAction, kCheck, kUpdateAll, kUpdateHub, kAccept, kUninstall}) {
        ASSERT_EQ(host.dispatch(vst2::effGetParameterProperties, button, 0, &properties), 1);
        const mpc::testhost::EditorControl toggle = mpc::testhost::editorControl(properties);
        EXPECT_TRUE(toggle.toggle) << button;
        // Its two ends are the button at rest and pressed.
        EXPECT_EQ(toggle.lower, 0.0f) << button;
        EXPECT_EQ(toggle.upper, 1.0f) << button;
    }
}

TEST_F(ControlSurfaceTest, CanDoAnswersForTheHub) {
    openHub();
    const std::pair<const char*, std::intptr_t> answers[] = {
        {"receiveVstEvents", 1},  {"receiveVstMidiEvent", 1}, {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1}, {"receiveVstTimeInfo", 1},  {"bypass", 0},
        {"offline", -1},          {"midiProgramNames", 0},
    };
    for (const auto& [capability, answer] : answers) {
        std::string asked = capability;
        EXPECT_EQ(host.dispatch(vst2::effCanDo, 0, 0, asked.data()), answer) << capability;
    }
}

// The hub makes no sound and reads no transport: its passes ask the host
// nothing, while the host answers time information all along.
TEST_F(ControlSurfaceTest, ProcessingAsksTheHostForNoTime) {
    openHub();
    vst2::VstTimeInfo time{};
    time.tempo = 96.0;
    time.flags = vst2::kVstTempoValid | vst2::kVstTransportPlaying;
    host.setTimeInfo(time);
    host.dispatch(vst2::effMainsChanged, 0, 1);
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    for (int pass = 0; pass < 50; ++pass) host.processReplacing(nullptr, outputs, 256);
    EXPECT_EQ(host.hostCallCount(vst2::audioMasterGetTime), 0u);
}

// A hub built as another version is that version through and through: the
// host reads its VST version, its hub line names it, and on a drive whose
// plugin.json names it (as after its own update and a restart) it asks for
// no restart.
TEST_F(ControlSurfaceTest, AHubBuiltAsTheNextReleaseIsThatRelease) {
    shortenRetryPauses();
    const std::string next = VESK_HUB_NEXT_VERSION;
    ASSERT_FALSE(next.empty());
    ASSERT_NE(next, VESK_BUILD_HUB_VERSION);
    ASSERT_TRUE(writeFile(hubFolder + "/plugin.json", "{\"name\": \"Vesk Hub\", \"version\": \"" + next + "\"}\n"));
    std::string error;
    ASSERT_TRUE(host.open(VESK_HUB_TESTING_NEXT_LIBRARY, error)) << error;
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    EXPECT_EQ(host.effect()->version, vstVersionOf(next));
    EXPECT_EQ(host.dispatch(vst2::effGetVendorVersion), vstVersionOf(next));
    EXPECT_EQ(text(kHub), "Vesk Hub " + next);
    EXPECT_EQ(text(kRestart), "");
}

TEST_F(ControlSurfaceTest, ProcessingIsSilent) {
    openHub();
    std::vector<float> left(512, 0.7f), right(512, -0.3f);
    float* outputs[] = {left.data(), right.data()};
    host.processReplacing(nullptr, outputs, 512);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
}

TEST_F(ControlSurfaceTest, ButtonPressesNeedHalfWayOrMore) {
    shortenRetryPauses();
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    // 0.3 raises nothing: no command pass follows, the record stays absent.
    std::size_t mark = host.automationCount();
    host.setParameter(kAccept, 0.3f);
    EXPECT_FALSE(waitButtonsReset(mark, 600));
    EXPECT_FALSE(fileExists(hubFolder + "/licence-accepted.txt"));
    // 0.7 is a press.
    host.setParameter(kAccept, 0.7f);
    ASSERT_TRUE(waitButtonsReset(mark));
    EXPECT_TRUE(fileExists(hubFolder + "/licence-accepted.txt"));
    EXPECT_EQ(text(kAccepted), "Licence agreement accepted");
}

// The saved state as the host takes it.
std::string savedState(mpc::testhost::HostedPlugin& hub) {
    void* chunk = nullptr;
    const std::intptr_t size = hub.dispatch(vst2::effGetChunk, 0, 0, &chunk);
    if (chunk == nullptr || size <= 0) return std::string();
    return std::string(static_cast<char*>(chunk), static_cast<std::size_t>(size));
}

bool restoreState(mpc::testhost::HostedPlugin& hub, std::string state) {
    return hub.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(state.size()), &state[0]) == 1;
}

// Every button record of a saved state turned to its pressed value, as an
// older version saved a project while its commands ran.
std::string withButtonsPressed(std::string state) {
    const float pressed = 1.0f;
    for (const std::string id : {"action", "check", "updateall", "updatehub", "accept", "uninstall"}) {
        const std::size_t record = state.find(static_cast<char>(id.size()) + id);
        if (record == std::string::npos) return std::string();
        state.replace(record + 1 + id.size(), 4, reinterpret_cast<const char*>(&pressed), 4);
        state.replace(record + 5 + id.size(), 4, reinterpret_cast<const char*>(&pressed), 4);
    }
    return state;
}

// Presses "check" on a hub and waits until the pass serving it has ended:
// every command a restore had raised before it has then been served too.
::testing::AssertionResult checkAndWait(mpc::testhost::HostedPlugin& hub) {
    const std::size_t mark = hub.automationCount();
    hub.setParameter(kCheck, 1.0f);
    const bool ended = mpc::testhost::HostedPlugin::waitUntil(
        [&] {
            for (const auto& automation : hub.automationsSince(mark))
                if (automation.index == kUninstall && automation.value == 0.0f) return true;
            return false;
        },
        std::chrono::seconds(120));
    if (!ended) return ::testing::AssertionFailure() << "the check pass did not end";
    return ::testing::AssertionSuccess();
}

TEST_F(ControlSurfaceTest, RestoredPressedButtonIssuesNothing) {
    shortenRetryPauses();
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    const std::string pressed = withButtonsPressed(savedState(host));
    ASSERT_FALSE(pressed.empty());
    for (int restore = 0; restore < 2; ++restore) {
        SCOPED_TRACE(restore);
        ASSERT_TRUE(restoreState(host, pressed));
        for (std::int32_t button : {kAction, kCheck, kUpdateAll, kUpdateHub, kAccept, kUninstall})
            EXPECT_EQ(text(button), "Idle") << button;
        ASSERT_TRUE(checkAndWait(host));
    }
    EXPECT_FALSE(fileExists(hubFolder + "/licence-accepted.txt"));
    EXPECT_EQ(text(kAccepted), "Not accepted yet (page INSTALL)");
}

// A project saved while an install ran (its button, and "accept" and
// "uninstall" touched meanwhile, all still pressed) and opened again in a
// fresh hub, twice: nothing starts, nothing is recorded, nothing is removed.
TEST_F(ControlSurfaceTest, ASavedProjectNeverReplaysAPress) {
    acceptOnDrive();
    startServer();
    const std::string name = knownPlugins[0].displayName;
    installOnDrive(folderOf(0), "1.0");
    const PublishedPackage second = publishPackage("/pkg/r0-2", {{"plugin.json", "{\"version\": \"2.0\"}\n"}});
    // The download stalls halfway until the project has been saved.
    const std::string holdDownload = work.file("hold-download");
    ASSERT_TRUE(writeFile(holdDownload, ""));
    ServerAnswer slow;
    slow.stallSeconds = 120;
    slow.stallFile = holdDownload;
    server->setAnswer("/pkg/r0-2", slow);
    publishManifest({pluginLine(knownPlugins[0].id, "2.0", folderOf(0), second)});

    openHub();
    ASSERT_TRUE(waitText(kSummary, "1 to install"));
    ASSERT_TRUE(waitText(kAccepted, "Licence agreement accepted"));
    press(kAction);
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil(
        [&] { return infoMessage().rfind("Downloading " + name, 0) == 0; }, std::chrono::seconds(20)));
    press(kAccept);
    press(kUninstall);
    const std::string project = savedState(host);
    // Saved while the three buttons stood pressed (the install is still held).
    ASSERT_EQ(text(kAction), "Install");
    ASSERT_EQ(text(kAccept), "Accept");
    ASSERT_EQ(text(kUninstall), "Uninstall");
    ASSERT_EQ(std::remove(holdDownload.c_str()), 0);
    ASSERT_TRUE(waitInfo("Touch UNINSTALL again within 10 s to remove " + name + ".", 60000));
    host.close();
    ASSERT_EQ(readFile(pluginFolder(folderOf(0)) + "/plugin.json"), "{\"version\": \"2.0\"}\n");

    // The next session: a newer version is offered, the record is the old one.
    ASSERT_TRUE(writeFile(hubFolder + "/licence-accepted.txt", "accepted earlier\n"));
    const PublishedPackage third = publishPackage("/pkg/r0-3", {{"plugin.json", "{\"version\": \"3.0\"}\n"}});
    publishManifest({pluginLine(knownPlugins[0].id, "3.0", folderOf(0), third)});
    const std::size_t logMark = logMessages().size();
    mpc::testhost::HostedPlugin fresh;
    std::string error;
    ASSERT_TRUE(fresh.open(VESK_HUB_TESTING_LIBRARY, error)) << error;
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil(
        [&] { return fresh.parameterDisplay(kSummary) == "1 to install"; }, std::chrono::seconds(20)));
    server->clearRequests();

    // Two restores, each followed by a whole pass: the second would confirm
    // an uninstall the first had armed.
    for (int restore = 0; restore < 2; ++restore) {
        SCOPED_TRACE(restore);
        ASSERT_TRUE(restoreState(fresh, project));
        for (std::int32_t button : {kAction, kUpdateAll, kUpdateHub, kAccept, kUninstall})
            EXPECT_EQ(fresh.parameterDisplay(button), "Idle") << button;
        ASSERT_TRUE(checkAndWait(fresh));
    }
    EXPECT_EQ(fresh.parameterDisplay(kInfo), "1 update(s) ready");
    EXPECT_EQ(readFile(pluginFolder(folderOf(0)) + "/plugin.json"), "{\"version\": \"2.0\"}\n");
    EXPECT_EQ(readFile(hubFolder + "/licence-accepted.txt"), "accepted earlier\n");
    EXPECT_TRUE(packageRequests().empty());
    EXPECT_TRUE(installLeftovers().empty());
    const std::vector<std::string> messages = logMessages();
    for (std::size_t i = logMark; i < messages.size(); ++i)
        EXPECT_EQ(messages[i].rfind("manifest", 0), 0u) << messages[i];  // checks only
    fresh.close();
}

// A saved state's record of one parameter set to a normalised value (and
// its plain value), as a project of another session might hold it.
std::string withRecord(std::string state, const std::string& id, float normalised, float plain) {
    const std::size_t record = state.find(static_cast<char>(id.size()) + id);
    if (record == std::string::npos) return std::string();
    state.replace(record + 1 + id.size(), 4, reinterpret_cast<const char*>(&plain), 4);
    state.replace(record + 5 + id.size(), 4, reinterpret_cast<const char*>(&normalised), 4);
    return state;
}

// A restore leaves the text slots as the hub set them, and a text stored
// after it still changes the value, so that the host asks for the new text.
TEST_F(ControlSurfaceTest, TextChangesAfterARestoreChangeTheValue) {
    shortenRetryPauses();
    openHub();
    ASSERT_TRUE(waitText(kAccepted, "Not accepted yet (page INSTALL)"));
    ASSERT_TRUE(checkAndWait(host));  // a check writes "checkinfo" once per pass
    const std::string state = savedState(host);
    for (const float restored : {0.5f, 0.5f, 0.501f, 0.501f, 0.5f}) {
        SCOPED_TRACE(restored);
        const float shown = host.getParameter(kCheckInfo);
        const std::string edited = withRecord(state, "checkinfo", restored, restored);
        ASSERT_FALSE(edited.empty());
        ASSERT_TRUE(restoreState(host, edited));
        ASSERT_EQ(host.getParameter(kCheckInfo), shown);
        const std::size_t mark = host.automationCount();
        ASSERT_TRUE(checkAndWait(host));
        bool stored = false;
        for (const auto& automation : host.automationsSince(mark)) {
            if (automation.index != kCheckInfo) continue;
            EXPECT_NE(automation.value, shown);
            stored = true;
            break;
        }
        EXPECT_TRUE(stored);
        EXPECT_EQ(text(kCheckInfo), "Check failed: see the message b");  // cut at 31
    }
}

// What the hub shows is the hub's: a host that writes to a state, text,
// progress or step parameter (a value, a value text or a saved state) sees
// its write undone at once and is told the hub's value again. Here a current
// installed plug-in must stay "Installed", no bar may show while nothing runs
// and the guide may not skip the terms.
TEST_F(ControlSurfaceTest, HostWritesToWhatTheHubShowsAreUndone) {
    installOnDrive(folderOf(0), "1.0");
    startServer();
    publishManifest({pluginLine(knownPlugins[0].id, "1.0", folderOf(0),
                                publishPackage("/pkg/r0", {{"plugin.json", "{\"version\": \"1.0\"}\n"}}))});
    openHub();
    // The reminder shows before the start-up check and again after it.
    ASSERT_TRUE(waitStartUpCheck());
    ASSERT_TRUE(waitInfo("Back up your MPC drive, then touch I ACCEPT (step 1)."));
    ASSERT_EQ(text(kFirstState), "Installed");
    ASSERT_EQ(text(kFirstState + 1), "To install");
    ASSERT_EQ(text(kProgress), "0.00");
    ASSERT_EQ(text(kStep), "Accept");

    struct Write {
        std::int32_t index;
        float value;       // written with setParameter when text is null
        const char* text;  // else written with effString2Parameter
    };
    std::vector<Write> writes = {
        {kFirstState, 1.0f, nullptr},  // "press stvsgf": the value of "Update"
        {kFirstState, 0.0f, nullptr},     {kFirstState, 0.0f, "Update"},
        {kFirstState + 1, 0.5f, nullptr}, {kFirstState + 1, 0.0f, "Installed"},
        {kProgress, 0.5f, nullptr},       {kProgress, 0.0f, "0.5"},
        {kStep, 1.0f, nullptr},           {kStep, 0.0f, "Ready"},
    };
    const std::vector<std::int32_t> texts = {kInfo,    kStatus, kRestart,   kHub,     kGuide,
                                             kSummary, kInfo2,  kCheckInfo, kAccepted};
    const auto isText = [&](std::int32_t index) { return std::find(texts.begin(), texts.end(), index) != texts.end(); };
    for (std::int32_t index : texts) {
        writes.push_back({index, 0.0f, nullptr});
        writes.push_back({index, 1.0f, nullptr});
        writes.push_back({index, 0.0f, "0.25"});
    }
    for (const Write& write : writes) {
        SCOPED_TRACE(host.parameterName(write.index) + " <- " +
                     (write.text != nullptr ? std::string(write.text) : std::to_string(write.value)));
        const float value = host.getParameter(write.index);
        const std::string shown = text(write.index);
        const std::size_t mark = host.automationCount();
        if (write.text != nullptr) {
            std::string written = write.text;
            EXPECT_EQ(host.dispatch(vst2::effString2Parameter, write.index, 0, written.data()), 1);
        } else {
            host.setParameter(write.index, write.value);
        }
        EXPECT_EQ(host.getParameter(write.index), value);
        EXPECT_EQ(text(write.index), shown);
        // The host is told the value that stands.
        EXPECT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] {
            for (const auto& automation : host.automationsSince(mark))
                if (automation.index == write.index && automation.value == value) return true;
            return false;
        }));
    }

    // A saved state with other values for them changes none of them either.
    std::string state = savedState(host);
    // A text parameter's value only says "read the text again" and changes
    // whenever the hub writes the text, so its text is what must stand.
    const std::vector<std::string> before = [&] {
        std::vector<std::string> shown;
        for (std::int32_t i = 0; i < kParameterCount; ++i)
            shown.push_back(isText(i) ? text(i) : std::to_string(host.getParameter(i)));
        return shown;
    }();
    state = withRecord(state, std::string("st") + knownPlugins[0].id, 1.0f, 2.0f);
    state = withRecord(state, "progress", 0.5f, 0.5f);
    state = withRecord(state, "step", 1.0f, 2.0f);
    state = withRecord(state, "info", 0.0f, 0.0f);
    ASSERT_FALSE(state.empty());
    ASSERT_TRUE(restoreState(host, state));
    EXPECT_EQ(text(kFirstState), "Installed");
    EXPECT_EQ(text(kProgress), "0.00");
    EXPECT_EQ(text(kStep), "Accept");
    // The restored selection is served again by the worker, which writes the
    // other texts as they were and "info" anew: "info" is the hub's to change.
    const auto shownNow = [&](std::int32_t i) { return isText(i) ? text(i) : std::to_string(host.getParameter(i)); };
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        if (i == kInfo || i == kInfo2) continue;
        EXPECT_EQ(shownNow(i), before[static_cast<std::size_t>(i)]) << host.parameterName(i);
    }
}

}  // namespace
}  // namespace vesk::test
