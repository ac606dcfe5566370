// Declaring parameters, storing values and notifying the host, on the
// framework class itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace {

// Checks how parameters are declared, stored and reported by driving a plug-in subclass directly,
// without loading a library. Tests declare parameters on RecordingPlugin, change them, then
// compare the normalised slot with the plain value logged by its overrides. The notification test
// adds a stand-alone host callback: it runs on the notifier thread and fills one global record
// under a mutex, which the test thread polls. That path needs the links set before the notifier
// starts.
struct Change {
    std::int32_t index;
    float plain;
};

class RecordingPlugin : public mpc::Plugin {
public:
    RecordingPlugin() : mpc::Plugin(mpc::PluginIdentity{}) {}
    // Declared from the tests, as a constructor would.
    using mpc::Plugin::addButtonParameter;
    using mpc::Plugin::addParameter;
    using mpc::Plugin::addTextParameter;

    void process(const mpc::ProcessContext&) override {}
    void prepare(double rate, std::int32_t maxBlock) override {
        // Counted rather than flagged, so a resume that prepared a second time would show.
        ++prepares;
        preparedRate = rate;
        preparedBlock = maxBlock;
    }
    void reset() override { ++resets; }
    // setPlainValue makes this call before it returns, so tests read the list straight afterwards
    // without waiting.
    void parameterChanged(std::int32_t index, float plain) override { changes.push_back({index, plain}); }
    bool getParameterText(std::int32_t index, std::string& text) override {
        // False asks for the default text. With textIndex at -1 no declared parameter matches, so
        // the override stays inert until a test sets it.
        if (index != textIndex) return false;
        text = "custom text";
        return true;
    }
    std::vector<Change> changes;
    std::int32_t textIndex = -1;
    int prepares = 0;
    int resets = 0;
    double preparedRate = 0;
    std::int32_t preparedBlock = 0;
};

TEST(DeclareParameterTest, TextParameterHasItsFixedShape) {
    RecordingPlugin plugin;
    plugin.addTextParameter("first", "First");
    // Declared second, so the expected index 1 shows that the position in the list is returned.
    const std::int32_t index = plugin.addTextParameter("message", "Message");
    EXPECT_EQ(index, 1);
    const mpc::Parameter& p = plugin.parameter(1);
    EXPECT_EQ(p.kind, mpc::ParamKind::Continuous);
    EXPECT_EQ(p.id, "message");
    EXPECT_EQ(p.name, "Message");
    EXPECT_EQ(p.label, "");
    EXPECT_EQ(p.minimum, 0.0f);
    EXPECT_EQ(p.maximum, 1.0f);
    EXPECT_EQ(p.defaultValue, 0.5f);
    EXPECT_EQ(p.skew, 1.0f);
    EXPECT_FALSE(p.logarithmic);
    EXPECT_EQ(p.precision, 2);
    EXPECT_FALSE(p.automatable);
    EXPECT_EQ(plugin.normalisedValue(index), 0.5f);
}

TEST(DeclareParameterTest, ListRecordIsMadeButNotAdded) {
    RecordingPlugin plugin;
    // The range counts positions: four values give 0..3, and the default 2 is a position, not a
    // normalised value.
    const mpc::Parameter p = mpc::Plugin::makeListParameter("mode", "Mode", {"A", "B", "C", "D"}, 2);
    EXPECT_EQ(plugin.parameterCount(), 0);
    EXPECT_EQ(p.kind, mpc::ParamKind::List);
    EXPECT_EQ(p.minimum, 0.0f);
    EXPECT_EQ(p.maximum, 3.0f);
    EXPECT_EQ(p.defaultValue, 2.0f);
    EXPECT_TRUE(p.automatable);
    EXPECT_EQ(p.values, (std::vector<std::string>{"A", "B", "C", "D"}));
    // An empty list keeps its maximum at 0; count minus one would put it below the minimum.
    EXPECT_EQ(mpc::Plugin::makeListParameter("none", "None", {}, 0).maximum, 0.0f);

    const std::int32_t index = plugin.addParameter(p);
    // Position 2 of 0..3 is stored as 2/3, and the display maps it back to the third value, "C".
    EXPECT_FLOAT_EQ(plugin.normalisedValue(index), 2.0f / 3.0f);
    EXPECT_EQ(plugin.parameterDisplay(index), "C");
}

TEST(DeclareParameterTest, ButtonRestsOnIdleAndShowsItsLabelWhenPressed) {
    RecordingPlugin plugin;
    const std::int32_t index = plugin.addButtonParameter("go", "Go", "Start");
    const mpc::Parameter& p = plugin.parameter(index);
    EXPECT_EQ(p.values, (std::vector<std::string>{"Idle", "Start"}));
    EXPECT_FALSE(p.automatable);
    EXPECT_EQ(p.label, "");
    EXPECT_EQ(plugin.normalisedValue(index), 0.0f);
    EXPECT_EQ(plugin.parameterDisplay(index), "Idle");
    plugin.setPlainValue(index, 1.0f);
    EXPECT_EQ(plugin.normalisedValue(index), 1.0f);
    EXPECT_EQ(plugin.parameterDisplay(index), "Start");
}

TEST(DeclareParameterTest, SlotStartsAtTheNormalisedDefault) {
    RecordingPlugin plugin;
    mpc::Parameter cutoff;
    cutoff.minimum = 20.0f;
    cutoff.maximum = 20000.0f;
    cutoff.defaultValue = 1000.0f;
    cutoff.logarithmic = true;
    const std::int32_t index = plugin.addParameter(cutoff);
    // The logarithmic slot is ln(1000/20) / ln(20000/20), about 0.566; a linear one would be about
    // 0.049.
    EXPECT_NEAR(plugin.normalisedValue(index), std::log(50.0) / std::log(1000.0), 1e-6);
    EXPECT_NEAR(plugin.plainValue(index), 1000.0f, 0.01f);
}

TEST(DeclareParameterTest, SlotsKeepTheirAddressWhileMoreAreAdded) {
    RecordingPlugin plugin;
    plugin.addTextParameter("t0", "T0");
    // Other code may hold on to a slot while parameters are added, so growth must not relocate the
    // atomics. The 2000 additions would expose storage that reallocates.
    const std::atomic<float>* first = &mpc::runtime(plugin).values[0];
    for (int i = 0; i < 2000; ++i) plugin.addTextParameter("t", "T");
    EXPECT_EQ(first, &mpc::runtime(plugin).values[0]);
    EXPECT_EQ(mpc::runtime(plugin).values.size(), 2001u);
}

TEST(SetPlainValueTest, StoresClampedValueAndReportsThePlainItMapsTo) {
    RecordingPlugin plugin;
    mpc::Parameter detune;
    detune.kind = mpc::ParamKind::Integer;
    detune.minimum = -10.0f;
    detune.maximum = 10.0f;
    const std::int32_t whole = plugin.addParameter(detune);
    const std::int32_t shape = plugin.addParameter(mpc::Plugin::makeListParameter("s", "S", {"a", "b", "c"}, 0));

    // 50 is clamped to 10, the top of the range, so the slot becomes 1 and the report says 10.
    plugin.setPlainValue(whole, 50.0f);
    // On positions 0..2 this is stored as 1.4 / 2 = 0.7, while the report rounds 1.4 to position
    // 1.
    plugin.setPlainValue(shape, 1.4f);
    plugin.setPlainValue(7, 1.0f);   // invalid: nothing
    plugin.setPlainValue(-1, 1.0f);  // invalid: nothing
    // Clamping cannot be relied on to remove a NaN, so it has to be refused. The count of two
    // below shows that it was not reported either.
    plugin.setPlainValue(whole, std::numeric_limits<float>::quiet_NaN());

    ASSERT_EQ(plugin.changes.size(), 2u);
    EXPECT_EQ(plugin.normalisedValue(whole), 1.0f);
    EXPECT_EQ(plugin.changes[0].index, whole);
    EXPECT_EQ(plugin.changes[0].plain, 10.0f);
    EXPECT_FLOAT_EQ(plugin.normalisedValue(shape), 0.7f);  // stored unrounded
    EXPECT_EQ(plugin.changes[1].plain, 1.0f);              // reported as a position
    EXPECT_EQ(plugin.normalisedValue(7), 0.0f);
}

TEST(ParameterDisplayTest, OverrideWinsOverTheDefaultText) {
    RecordingPlugin plugin;
    const std::int32_t plain = plugin.addTextParameter("a", "A");
    plugin.textIndex = plugin.addTextParameter("b", "B");
    // The default 0.5 is printed with the two decimals a text parameter is declared with.
    EXPECT_EQ(plugin.parameterDisplay(plain), "0.50");
    EXPECT_EQ(plugin.parameterDisplay(plugin.textIndex), "custom text");
    EXPECT_EQ(plugin.parameterDisplay(5), "");
}

// The starting values differ from what the test expects of a real call (pointer 1 against null, -1
// against 0), so a match proves the callback wrote the field.
struct HostRecord {
    int calls = 0;
    vst2::AEffect* effect = nullptr;
    std::int32_t opcode = -1;
    std::int32_t index = -1;
    std::intptr_t value = -1;
    void* ptr = reinterpret_cast<void*>(1);
    float opt = -1.0f;
};
// The host is called from the plug-in's notifier thread.
std::mutex hostRecordLock;
HostRecord hostRecord;

// Returns a copy taken under the lock, so the count and the arguments belong to the same call.
HostRecord lastHostCall() {
    const std::lock_guard<std::mutex> lock(hostRecordLock);
    return hostRecord;
}

// The record once the host has had `calls` calls (or after 10 s).
HostRecord waitForHostCalls(int calls) {
    // On a timeout the record comes back as it stands, so callers must still check its count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lastHostCall().calls < calls && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return lastHostCall();
}

std::intptr_t recordingHost(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                            void* ptr, float opt) {
    const std::lock_guard<std::mutex> lock(hostRecordLock);
    // Replaces the whole record but carries the count on: only the latest call's arguments
    // survive, and earlier ones show in the count alone.
    hostRecord = HostRecord{hostRecord.calls + 1, effect, opcode, index, value, ptr, opt};
    return 0;
}

TEST(SetParameterAndNotifyTest, TellsTheHostTheNewNormalisedValueOnceLinked) {
    vst2::AEffect record{};
    RecordingPlugin plugin;
    mpc::Parameter detune;
    detune.kind = mpc::ParamKind::Integer;
    detune.minimum = -10.0f;
    detune.maximum = 10.0f;
    plugin.addTextParameter("pad", "Pad");
    const std::int32_t index = plugin.addParameter(detune);
    {
        // The record is global, so counts from an earlier run in the same process must be cleared
        // first.
        const std::lock_guard<std::mutex> lock(hostRecordLock);
        hostRecord = HostRecord{};
    }

    mpc::runtime(plugin).hostCallback.store(&recordingHost);  // record not yet published: no call
    plugin.setParameterAndNotify(index, 3.0f);
    // The slot changes even with no host to tell: (3 + 10) / 20 = 0.65.
    EXPECT_FLOAT_EQ(plugin.normalisedValue(index), 0.65f);

    // Published as the entry point does: the links, then the notifier.
    mpc::runtime(plugin).linkHost(&record, &recordingHost);
    mpc::runtime(plugin).hostNotifier.start(&record, &recordingHost);
    // -30 is clamped to -10, the minimum, so the host is sent 0.
    plugin.setParameterAndNotify(index, -30.0f);
    const HostRecord call = waitForHostCalls(1);
    ASSERT_EQ(call.calls, 1);  // the change made before the record was published never reaches the host
    EXPECT_EQ(call.effect, &record);
    EXPECT_EQ(call.opcode, vst2::audioMasterAutomate);
    EXPECT_EQ(call.index, index);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.ptr, nullptr);
    EXPECT_EQ(call.opt, 0.0f);  // the clamped slot, not the plain value

    // Made before the valid change on purpose: had it been posted, it would go out first and the
    // final count would exceed 2.
    plugin.setParameterAndNotify(9, 1.0f);  // invalid index: no call
    plugin.setParameterAndNotify(index, 10.0f);
    const HostRecord next = waitForHostCalls(2);
    EXPECT_EQ(next.calls, 2);  // in order: the valid change only
    EXPECT_EQ(next.opt, 1.0f);
    // The test started the notifier itself, so it also closes it, while the record it was given is
    // still in scope.
    mpc::runtime(plugin).hostNotifier.close();
}

TEST(ResumeTest, PreparesOnlyWhenNeededAndAlwaysResets) {
    RecordingPlugin plugin;
    mpc::runtime(plugin).sampleRate = 48000.0;
    mpc::runtime(plugin).blockSize = 256;
    // Left over from before the resume; each resume has to empty the MIDI input, so the count is
    // set again before the second one.
    mpc::runtime(plugin).midiInCount = 5;
    mpc::runtime(plugin).resume();
    mpc::runtime(plugin).midiInCount = 3;
    mpc::runtime(plugin).resume();
    // The second resume finds the same rate and block size already prepared, so it only resets.
    EXPECT_EQ(plugin.prepares, 1);
    EXPECT_EQ(plugin.preparedRate, 48000.0);
    EXPECT_EQ(plugin.preparedBlock, 256);
    EXPECT_TRUE(mpc::runtime(plugin).prepared);
    EXPECT_EQ(plugin.resets, 2);
    EXPECT_EQ(mpc::runtime(plugin).midiInCount, 0);
}

}  // namespace
