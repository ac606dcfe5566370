// The processing pass: silence, shared buffers, preparing and resetting,
// time information and flush-to-zero.
#include "tests/shell/ControlRegister.h"
#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;
using mpc::testhost::AudioBuffers;

// Runs processing passes on the loaded test plug-in and checks what surrounds its own process
// call. Some tests hand over audio buffers and look at the samples afterwards; others call
// probePass, which returns values the plug-in recorded about itself, such as how often it was
// prepared or which time fields it saw. Those counts build up over the life of an instance, so the
// order of dispatches and passes within a test decides the expected numbers.
bool allEqual(const std::vector<float>& samples, float value) {
    for (float sample : samples)
        if (sample != value) return false;
    return true;
}

// There is no SetUp here: tests open the plug-in themselves, because some need another mode, no
// host callback or several instances in turn.
class ProcessPassTest : public TestPluginHost {};

TEST_F(ProcessPassTest, OutputsBecomeSilentAndInputsStayUntouched) {
    openPlugin();
    AudioBuffers inputs(2, 256, 0.3f);
    // Filled with a non-zero value, so silence afterwards can only come from the pass.
    AudioBuffers outputs(2, 256, 0.7f);
    host.processReplacing(inputs.pointers(), outputs.pointers(), 256);
    EXPECT_TRUE(allEqual(outputs.samples(0), 0.0f));
    EXPECT_TRUE(allEqual(outputs.samples(1), 0.0f));
    EXPECT_TRUE(allEqual(inputs.samples(0), 0.3f));
    EXPECT_TRUE(allEqual(inputs.samples(1), 0.3f));
}

TEST_F(ProcessPassTest, BufferSharedWithAnInputKeepsItsContent) {
    openPlugin(kModeEffect);  // one input, three outputs
    AudioBuffers inputs(1, 128, 0.3f);
    AudioBuffers outputs(3, 128, 0.7f);
    // The three outputs cover three cases: a buffer of its own, a null pointer, and the input's
    // own buffer.
    float* outputPointers[3] = {outputs.channel(0), nullptr, inputs.channel(0)};
    host.processReplacing(inputs.pointers(), outputPointers, 128);
    EXPECT_TRUE(allEqual(outputs.samples(0), 0.0f));
    EXPECT_TRUE(allEqual(outputs.samples(1), 0.7f));  // its pointer was null
    // Clearing this output before processing would wipe the input the plug-in is about to read.
    EXPECT_TRUE(allEqual(inputs.samples(0), 0.3f));

    // The same memory is now just an output, so it is silenced like the others.
    host.processReplacing(nullptr, outputPointers, 128);  // no inputs: nothing is shared
    EXPECT_TRUE(allEqual(inputs.samples(0), 0.0f));
    // There is nothing to compare here; the pass only has to get through with both arrays null.
    host.processReplacing(nullptr, nullptr, 128);
}

TEST_F(ProcessPassTest, EmptyBlocksDoNothingAtAll) {
    openPlugin();
    AudioBuffers outputs(2, 16, 0.7f);
    host.processReplacing(nullptr, outputs.pointers(), 0);
    // A negative length must be caught as well as zero, before any clearing, preparing or question
    // to the host.
    host.processReplacing(nullptr, outputs.pointers(), -5);
    EXPECT_TRUE(allEqual(outputs.samples(0), 0.7f));
    EXPECT_EQ(host.hostCallCount(vst2::audioMasterGetTime), 0u);
    const std::vector<float> probe = probePass(256);
    EXPECT_EQ(probe[kProbePrepareCount], 1.0f);  // the first real pass prepared
    EXPECT_EQ(probe[kProbeResetCount], 0.0f);
}

TEST_F(ProcessPassTest, FirstPassPreparesWithTheStoredBlockSizeThenGrowsIt) {
    openPlugin();
    std::vector<float> probe = probePass(512);
    EXPECT_EQ(probe[kProbePrepareCount], 1.0f);
    // Prepared with the stored size of 128 although 512 frames came in; the pass then raises the
    // block size to 512 without preparing again.
    EXPECT_EQ(probe[kProbePreparedBlockSize], 128.0f);
    EXPECT_EQ(probe[kProbePreparedSampleRate], 44100.0f);
    EXPECT_EQ(probe[kProbeBlockSize], 512.0f);
    EXPECT_EQ(probe[kProbeSampleFrames], 512.0f);
    EXPECT_EQ(probe[kProbeNumInputs], 2.0f);
    EXPECT_EQ(probe[kProbeNumOutputs], 2.0f);
    probe = probePass(256);
    EXPECT_EQ(probe[kProbePrepareCount], 1.0f);
    EXPECT_EQ(probe[kProbeBlockSize], 512.0f);  // never shrinks
}

TEST_F(ProcessPassTest, BlockSizeZeroPreparesWithTheBlockAtHand) {
    openPlugin();
    // Zero leaves no stored size to prepare with, so the length of the pass takes its place.
    host.dispatch(vst2::effSetBlockSize, 0, 0);
    const std::vector<float> probe = probePass(300);
    EXPECT_EQ(probe[kProbePreparedBlockSize], 300.0f);
    EXPECT_EQ(probe[kProbeBlockSize], 300.0f);
}

TEST_F(ProcessPassTest, NewSampleRateOrBlockSizePreparesAgain) {
    openPlugin();
    // Uses up the first prepare, so the counts of 2 and 3 below belong to the new settings.
    probePass(128);
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    std::vector<float> probe = probePass(128);
    EXPECT_EQ(probe[kProbePrepareCount], 2.0f);
    EXPECT_EQ(probe[kProbePreparedSampleRate], 48000.0f);
    EXPECT_EQ(probe[kProbeSampleRate], 48000.0f);
    // The stored size is lowered below the pass length: the next pass prepares with 64, not with
    // its own 128 frames.
    host.dispatch(vst2::effSetBlockSize, 0, 64);
    probe = probePass(128);
    EXPECT_EQ(probe[kProbePrepareCount], 3.0f);
    EXPECT_EQ(probe[kProbePreparedBlockSize], 64.0f);
}

TEST_F(ProcessPassTest, ResumePreparesOnceAndResetsEachTime) {
    openPlugin();
    host.dispatch(vst2::effSetBlockSize, 0, 256);
    // This resume does both the prepare and the reset, so the pass below finds nothing left to do
    // but raise the block size.
    host.dispatch(vst2::effMainsChanged, 0, 1);
    host.dispatch(vst2::effMainsChanged, 0, 0);  // suspend: nothing
    std::vector<float> probe = probePass(512);
    EXPECT_EQ(probe[kProbePrepareCount], 1.0f);
    EXPECT_EQ(probe[kProbePreparedBlockSize], 256.0f);
    EXPECT_EQ(probe[kProbeResetCount], 1.0f);
    EXPECT_EQ(probe[kProbeBlockSize], 512.0f);  // raised without a new prepare
    host.dispatch(vst2::effMainsChanged, 0, 1);
    probe = probePass(512);
    // Raising the block size to 512 during the pass did not mark the instance as unprepared, so
    // the second resume adds a reset only.
    EXPECT_EQ(probe[kProbePrepareCount], 1.0f);
    EXPECT_EQ(probe[kProbeResetCount], 2.0f);
}

// Whichever comes first, a resume or a pass turns the instance on, once, before
// it is prepared, and says which it was; suspends, new audio settings and
// later resumes do not again.
TEST_F(ProcessPassTest, FirstResumeOrPassTurnsTheInstanceOnOnce) {
    enum Step { kResume, kSuspend, kPass, kNewRate };
    struct Order {
        std::vector<Step> steps;
        bool byPass;  // the first step is a pass
    };
    // In the last order the new rate forces a second prepare after the pass has turned the
    // instance on; the count must still be 1 and the cause still the pass.
    const std::vector<Order> orders = {
        {{kPass, kPass}, true},
        {{kResume, kPass}, false},
        {{kResume, kSuspend, kResume, kPass}, false},
        {{kPass, kNewRate, kSuspend, kResume, kPass}, true},
    };
    for (std::size_t order = 0; order < orders.size(); ++order) {
        // Each order needs a new instance, because the turn-on count lasts as long as the instance
        // does. In the first round nothing is open yet when this is called.
        host.close();
        openPlugin();
        for (const Step step : orders[order].steps) {
            if (step == kResume) host.dispatch(vst2::effMainsChanged, 0, 1);
            if (step == kSuspend) host.dispatch(vst2::effMainsChanged, 0, 0);
            if (step == kNewRate) host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
            if (step == kPass) probePass(64);
        }
        // Only reads the results: by now every order has already turned the instance on, so this
        // extra pass cannot be the cause.
        const std::vector<float> probe = probePass(64);
        EXPECT_EQ(probe[kProbeTurnedOnCount], 1.0f) << "order " << order;
        EXPECT_EQ(probe[kProbeTurnedOnBeforePrepare], 1.0f) << "order " << order;
        EXPECT_EQ(probe[kProbeTurnedOnByPass], orders[order].byPass ? 1.0f : 0.0f) << "order " << order;
    }
}

TEST_F(ProcessPassTest, NoTimeFromTheHostLeavesTheDefaults) {
    openPlugin();
    const std::vector<float> probe = probePass();
    // No time was set on the host, so these are the values a plug-in sees when the question goes
    // unanswered: 120 beats per minute in 4/4, stopped at zero.
    const std::pair<ProbeSlot, float> expected[] = {
        {kProbeTimeValid, 0},        {kProbePlaying, 0},
        {kProbeRecording, 0},        {kProbeCycleActive, 0},
        {kProbeTempoValid, 0},       {kProbePpqValid, 0},
        {kProbeTempo, 120},          {kProbePpq, 0},
        {kProbeBarStart, 0},         {kProbeCycleStart, 0},
        {kProbeCycleEnd, 0},         {kProbeSamplePosition, 0},
        {kProbeTimeSigNumerator, 4}, {kProbeTimeSigDenominator, 4},
    };
    for (const auto& [slot, value] : expected) EXPECT_EQ(probe[static_cast<std::size_t>(slot)], value) << slot;

    const std::vector<mpc::testhost::HostCall> calls = host.hostCalls();
    std::size_t timeCalls = 0;
    for (const mpc::testhost::HostCall& call : calls) {
        // The log also holds the host's other calls, such as those made while opening, so they are
        // passed over.
        if (call.opcode != vst2::audioMasterGetTime) continue;
        ++timeCalls;
        EXPECT_EQ(call.effect, host.effect());
        EXPECT_EQ(call.index, 0);
        // The request names the fields wanted; the same mask, used as flags in the "everything"
        // case below, makes all the optional fields valid.
        EXPECT_EQ(call.value, 0x3e00);
        EXPECT_FALSE(call.withPointer);
    }
    EXPECT_EQ(timeCalls, 1u);
}

// The probed fields differ from the plug-in's defaults, so one taken without its flag would show.
// They are also exact as floats, which lets the probes be compared with EXPECT_EQ.
vst2::VstTimeInfo sampleTime(std::int32_t flags) {
    vst2::VstTimeInfo time{};
    time.samplePos = 96000.0;
    time.sampleRate = 48000.0;
    time.ppqPos = 17.25;
    time.tempo = 133.5;
    time.barStartPos = 16.0;
    time.cycleStartPos = 8.0;
    time.cycleEndPos = 24.0;
    time.timeSigNumerator = 7;
    time.timeSigDenominator = 8;
    time.flags = flags;
    return time;
}

// Only the listed slots are compared; a case names the fields its flag brings in and some
// neighbours that must stay at their defaults.
struct TimeCase {
    const char* what;
    std::int32_t flags;
    std::vector<std::pair<ProbeSlot, float>> expected;
};

TEST_F(ProcessPassTest, TimeFieldsAreTakenByTheirValidityFlags) {
    openPlugin();
    using namespace vst2;
    // The sample position has no validity flag and is taken even with flags of 0. Cycle positions
    // and the cycle being active are separate: either can be set without the other.
    const TimeCase cases[] = {
        {"nothing valid",
         0,
         {{kProbeTimeValid, 1},
          {kProbeSamplePosition, 96000},
          {kProbeTempo, 120},
          {kProbePpq, 0},
          {kProbeBarStart, 0},
          {kProbeCycleStart, 0},
          {kProbeCycleEnd, 0},
          {kProbeTimeSigNumerator, 4},
          {kProbeTimeSigDenominator, 4},
          {kProbePlaying, 0},
          {kProbeTempoValid, 0},
          {kProbePpqValid, 0}}},
        {"tempo", kVstTempoValid, {{kProbeTempo, 133.5f}, {kProbeTempoValid, 1}, {kProbePpq, 0}, {kProbePpqValid, 0}}},
        {"position",
         kVstPpqPosValid,
         {{kProbePpq, 17.25f}, {kProbePpqValid, 1}, {kProbeTempo, 120}, {kProbeBarStart, 0}}},
        {"bars", kVstBarsValid, {{kProbeBarStart, 16}, {kProbePpq, 0}, {kProbeCycleStart, 0}}},
        {"cycle",
         kVstCyclePosValid,
         {{kProbeCycleStart, 8}, {kProbeCycleEnd, 24}, {kProbeCycleActive, 0}, {kProbeBarStart, 0}}},
        {"signature",
         kVstTimeSigValid,
         {{kProbeTimeSigNumerator, 7}, {kProbeTimeSigDenominator, 8}, {kProbeTempo, 120}}},
        {"playing", kVstTransportPlaying, {{kProbePlaying, 1}, {kProbeRecording, 0}, {kProbeCycleActive, 0}}},
        {"recording", kVstTransportRecording, {{kProbeRecording, 1}, {kProbePlaying, 0}}},
        {"cycle active", kVstTransportCycleActive, {{kProbeCycleActive, 1}, {kProbeCycleStart, 0}}},
        {"everything",
         0x3e00 | kVstTransportPlaying | kVstTransportRecording | kVstTransportCycleActive,
         {{kProbeTimeValid, 1},
          {kProbePlaying, 1},
          {kProbeRecording, 1},
          {kProbeCycleActive, 1},
          {kProbeTempoValid, 1},
          {kProbePpqValid, 1},
          {kProbeTempo, 133.5f},
          {kProbePpq, 17.25f},
          {kProbeBarStart, 16},
          {kProbeCycleStart, 8},
          {kProbeCycleEnd, 24},
          {kProbeSamplePosition, 96000},
          {kProbeTimeSigNumerator, 7},
          {kProbeTimeSigDenominator, 8}}},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one instance, so they also show that nothing lingers: the tempo of 133.5
        // from the "tempo" case has to be back at 120 in the "position" case.
        host.setTimeInfo(sampleTime(c.flags));
        const std::vector<float> probe = probePass();
        for (const auto& [slot, value] : c.expected) EXPECT_EQ(probe[static_cast<std::size_t>(slot)], value) << slot;
    }
}

TEST_F(ProcessPassTest, WithoutAHostLinkNoTimeIsAsked) {
    // The mode goes into the environment before the open, and the host is opened directly because
    // the options have to withhold its callback.
    setenv(kModeVariable, kModeSynth, 1);
    mpc::testhost::OpenOptions options;
    options.passHostCallback = false;
    std::string error;
    ASSERT_TRUE(host.open(MPC_TESTPLUGIN_PATH, options, error)) << error;
    // The host has a fully valid time ready, so seeing the defaults means the plug-in never asked
    // for it.
    host.setTimeInfo(sampleTime(0x3e00));
    const std::vector<float> probe = probePass();
    EXPECT_EQ(probe[kProbeTimeValid], 0.0f);
    EXPECT_EQ(probe[kProbeTempo], 120.0f);
}

TEST_F(ProcessPassTest, FlushToZeroHoldsDuringThePassOnly) {
    openPlugin();
    // Both starting states are needed: from off, the pass has to switch the mode on; from on, it
    // must not leave it off afterwards.
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "already on" : "off");
        setFlushToZero(before);
        const std::vector<float> probe = probePass();
        // Read straight after the pass, then switched off before the checks, so neither they nor
        // later tests run with the mode left on.
        const bool after = flushToZeroOn();
        setFlushToZero(false);
        EXPECT_EQ(probe[kProbeFlushToZero], 1.0f);
        EXPECT_EQ(after, before);
    }
}

}  // namespace
