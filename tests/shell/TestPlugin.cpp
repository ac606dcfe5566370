// A plug-in built on the shell for the shell's own tests: a parameter of
// every kind, programs, MIDI echo, a worker thread that changes parameters,
// and a probe that writes what process() saw into its first output.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"
#include "tests/shell/ControlRegister.h"
#include "tests/shell/TestPluginLayout.h"

namespace {

using namespace testplugin;

// An environment variable picks the mode, and the mode fixes the identity, whether there are
// programs, and whether the worker notifies the host at start-up. The constructor declares
// parameters, then programs, then starts the worker. A press of the fire button passes from
// parameterChanged through firePending to the worker, which answers by changing parameters. Two
// separate mutexes guard the change record and the worker's flags. Tests read results back through
// the status text and through the numbers that process() writes into output 0.
bool effectShape(const std::string& mode) { return mode == kModeEffect || mode == kModeMidiEffect; }

// The effect shapes leave name and vendor at the defaults of PluginIdentity, so tests can see how
// a plug-in without them is presented. The uneven channel counts, 1 in and 3 out, would expose
// code that mixes up inputs and outputs.
mpc::PluginIdentity identityFor(const std::string& mode) {
    mpc::PluginIdentity identity;
    if (effectShape(mode)) {
        identity.uniqueId = kEffectUniqueId;
        identity.version = kEffectVersion;
        identity.numInputs = 1;
        identity.numOutputs = 3;
        identity.receivesMidi = mode == kModeMidiEffect;
    } else {
        identity.name = kProductName;
        identity.vendor = kVendor;
        identity.uniqueId = kSynthUniqueId;
        identity.version = kSynthVersion;
        identity.isSynth = true;
        identity.numInputs = 2;
        identity.numOutputs = 2;
        identity.sendsMidi = true;
        identity.initialDelay = kSynthDelay;
        identity.tailSize = kSynthTail;
    }
    return identity;
}

// The worker calls into the base class, so it has to end while the whole object still exists. That
// is why the derived destructor joins it.
class TestPlugin : public mpc::Plugin {
public:
    explicit TestPlugin(const std::string& mode) : mpc::Plugin(identityFor(mode)) {
        declareParameters();
        // Has to follow declareParameters(), because the Init program copies the defaults of the
        // parameters declared so far.
        if (!effectShape(mode)) declarePrograms();
        notifyAtStart = mode == kModeEarlyNotify;
        // Started last: the worker reads notifyAtStart without a lock, which works only because
        // the value is set before the thread exists and not changed afterwards.
        worker = std::thread([this] { runWorker(); });
    }

    ~TestPlugin() override {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the worker's
            // test of the flag and its wait, which would leave join() waiting forever.
            const std::lock_guard<std::mutex> lock(workerMutex);
            stopping = true;
        }
        workerWake.notify_all();
        worker.join();
    }

    void turnedOn(mpc::TurnedOnBy by) override {
        ++turnedOnCount;
        turnedOnByPass = by == mpc::TurnedOnBy::processingPass;
    }

    void prepare(double rate, std::int32_t maxBlockSize) override {
        // Judged at the first prepare() only, so it must come before the increment. It becomes
        // true when exactly one turnedOn() call has already arrived.
        if (prepareCount == 0) turnedOnBeforePrepare = isTurnedOn() && turnedOnCount == 1;
        ++prepareCount;
        preparedBlockSize = maxBlockSize;
        preparedSampleRate = rate;
    }

    void reset() override { ++resetCount; }

    // Stores the change for the status text, then wakes the worker on a press. The first lock is
    // released before the second is taken, so the two mutexes are never held together and cannot
    // deadlock by order.
    void parameterChanged(std::int32_t index, float plain) override {
        {
            const std::lock_guard<std::mutex> lock(changesMutex);
            ++changeCount;
            lastIndex = index;
            lastPlain = plain;
        }
        // The worker's own reset of the button to 0 stays below this threshold, so it cannot start
        // another round.
        if (index == kFire && plain >= 0.5f) {
            const std::lock_guard<std::mutex> lock(workerMutex);
            firePending = true;
            workerWake.notify_all();
        }
    }

    // Answers true only for the two text parameters; for others it returns false and leaves text
    // untouched. Before any change the status reads "0 -1 0"; after one change of detune to 7 it
    // reads "1 2 7".
    bool getParameterText(std::int32_t index, std::string& text) override {
        char buffer[64];
        if (index == kStatus) {
            const std::lock_guard<std::mutex> lock(changesMutex);
            std::snprintf(buffer, sizeof buffer, "%d %d %g", changeCount, lastIndex, static_cast<double>(lastPlain));
            text = buffer;
            return true;
        }
        if (index == kExtra) {
            text = extraState;
            return true;
        }
        return false;
    }

    // Appends the raw bytes without a terminator or length and keeps what out already holds.
    void saveExtraState(std::vector<std::uint8_t>& out) override {
        out.insert(out.end(), extraState.begin(), extraState.end());
    }

    // Replaces the old state. The length comes from size, so zero bytes inside the data survive.
    void loadExtraState(const std::uint8_t* data, std::uint32_t size) override {
        extraState.assign(reinterpret_cast<const char*>(data), size);
    }

    // The echo stops at the first message sendMidi refuses, dropping the rest of the block. No
    // audio is produced: apart from the probe values in output 0, the output buffers are left as
    // they came.
    void process(const mpc::ProcessContext& context) override {
        // MIDI echo: every message goes back out unchanged.
        for (std::int32_t i = 0; i < context.numEvents; ++i)
            if (!sendMidi(context.events[i])) break;
        if (plainValue(kProbe) >= 0.5f && context.numOutputs > 0 && context.outputs != nullptr &&
            context.outputs[0] != nullptr)
            writeProbe(context, context.outputs[0]);
    }

private:
    // The order of the add calls must match testplugin::Index, because this class and the tests
    // address parameters by those numbers.
    void declareParameters() {
        // The ends are a factor of 1000 apart, so the logarithmic middle is 20 * sqrt(1000), about
        // 632 Hz.
        mpc::Parameter cutoff;
        cutoff.id = "cutoff";
        cutoff.name = "Cutoff";
        cutoff.label = "Hz";
        cutoff.minimum = 20.0f;
        cutoff.maximum = 20000.0f;
        cutoff.defaultValue = 1000.0f;
        cutoff.logarithmic = true;
        cutoff.precision = 1;
        addParameter(cutoff);

        mpc::Parameter curve;
        curve.id = "curve";
        curve.name = "Curve";
        // With skew 2 the default plain value 0.5 sits at normalised 0.25, so a test can tell the
        // two scales apart.
        curve.skew = 2.0f;
        curve.defaultValue = 0.5f;
        curve.precision = 3;
        addParameter(curve);

        mpc::Parameter detune;
        detune.kind = mpc::ParamKind::Integer;
        detune.id = "detune";
        detune.name = "Detune";
        detune.label = "st";
        detune.minimum = -10.0f;
        detune.maximum = 10.0f;
        addParameter(detune);

        mpc::Parameter enabled;
        enabled.kind = mpc::ParamKind::Switch;
        enabled.id = "enabled";
        enabled.name = "Enabled";
        enabled.defaultValue = 1.0f;
        addParameter(enabled);

        addParameter(makeListParameter("shape", "Shape", {kShapeValues[0], kShapeValues[1], kShapeValues[2]}, 1));

        std::vector<std::string> slots;
        for (int i = 1; i <= 25; ++i) {
            // Pads to two digits, giving "Slot 01" to "Slot 25".
            slots.push_back((i < 10 ? "Slot 0" : "Slot ") + std::to_string(i));
        }
        mpc::Parameter slot = makeListParameter("slot", "Slot", slots, 0);
        slot.automatable = false;
        addParameter(slot);

        addButtonParameter("fire", "Fire", kFireLabel);
        addTextParameter("status", "Status");

        mpc::Parameter longName;
        longName.id = "longname";
        longName.name = kLongParameterName;
        longName.label = kLongLabel;
        longName.minimum = -1.0f;
        longName.maximum = 1.0f;
        addParameter(longName);

        mpc::Parameter probe;
        probe.kind = mpc::ParamKind::Switch;
        probe.id = "probe";
        probe.name = "Probe";
        addParameter(probe);

        // A list with no value or just one has no distance between its first and last position,
        // the edge case for any division by the number of steps.
        addParameter(makeListParameter("empty", "Empty", {}, 0));
        addParameter(makeListParameter("single", "Single", {"Only"}, 0));

        mpc::Parameter longId;
        // The prefix has 6 characters, so the id is 300 long.
        longId.id = "longid" + std::string(294, 'x');
        longId.name = "Long Id";
        longId.defaultValue = 0.25f;
        addParameter(longId);

        addTextParameter("extra", "Extra");
    }

    void declarePrograms() {
        mpc::Program init;
        init.name = "Init";
        for (std::int32_t i = 0; i < parameterCount(); ++i) init.values.push_back(parameter(i).defaultValue);
        addProgram(init);
        // Shorter than the parameter list: the rest keep their values.
        addProgram(mpc::Program{"Bright", {8000.0f, 1.0f, 3.0f, 1.0f, 2.0f, 24.0f}});
        // Out-of-range values are clamped.
        addProgram(mpc::Program{kLongProgramName, {5.0f, -1.0f, 50.0f, 0.0f}});
    }

    void writeProbe(const mpc::ProcessContext& context, float* out) const {
        const std::int32_t frames = context.sampleFrames;
        const auto put = [out, frames](std::int32_t slot, double value) {
            // A short block gets only the leading slots. Floats hold whole numbers exactly up to
            // 16777216, so larger sample positions may be rounded.
            if (slot < frames) out[slot] = static_cast<float>(value);
        };
        put(kProbeFlushToZero, flushToZeroOn() ? 1 : 0);
        put(kProbeNumEvents, context.numEvents);
        put(kProbeSampleFrames, context.sampleFrames);
        put(kProbeNumInputs, context.numInputs);
        put(kProbeNumOutputs, context.numOutputs);
        put(kProbeSampleRate, context.sampleRate);
        put(kProbeTimeValid, context.timeValid);
        put(kProbePlaying, context.playing);
        put(kProbeRecording, context.recording);
        put(kProbeCycleActive, context.cycleActive);
        put(kProbeTempoValid, context.tempoValid);
        put(kProbePpqValid, context.ppqValid);
        put(kProbeTempo, context.tempo);
        put(kProbePpq, context.ppqPosition);
        put(kProbeBarStart, context.barStartPosition);
        put(kProbeCycleStart, context.cycleStart);
        put(kProbeCycleEnd, context.cycleEnd);
        put(kProbeSamplePosition, context.samplePosition);
        put(kProbeTimeSigNumerator, context.timeSigNumerator);
        put(kProbeTimeSigDenominator, context.timeSigDenominator);
        put(kProbePrepareCount, prepareCount);
        put(kProbeResetCount, resetCount);
        put(kProbePreparedBlockSize, preparedBlockSize);
        put(kProbePreparedSampleRate, preparedSampleRate);
        put(kProbeBlockSize, blockSize());
        put(kProbeTurnedOnCount, turnedOnCount);
        put(kProbeTurnedOnBeforePrepare, turnedOnBeforePrepare ? 1 : 0);
        put(kProbeTurnedOnByPass, turnedOnByPass ? 1 : 0);
        for (std::int32_t i = 0; i < context.numEvents; ++i) {
            const mpc::MidiMessage& message = context.events[i];
            // Message 0 fills slots 32 to 36 and message 1 slots 37 to 41; a block of 512 frames
            // has room for 96 messages. Slots 28 to 31 are not written and keep the buffer's
            // content.
            const std::int32_t at = kProbeEvents + i * kProbeEventFields;
            put(at, message.deltaFrames);
            put(at + 1, message.data[0]);
            put(at + 2, message.data[1]);
            put(at + 3, message.data[2]);
            put(at + 4, message.length);
        }
    }

    // Changes parameters from its own thread, as a plug-in's worker would.
    void runWorker() {
        if (notifyAtStart) {
            // Right after the entry point publishes the links, possibly before
            // the host has the record in hand. (The links are the framework's:
            // only a plug-in that tests the framework looks at them.)
            while (mpc::runtime(*this).effect.load(std::memory_order_acquire) == nullptr ||
                   mpc::runtime(*this).hostCallback.load(std::memory_order_acquire) == nullptr) {
                // The stop flag is checked on every turn, so destruction also ends a wait for
                // links that never appear. The lock is dropped before yielding to let the
                // destructor set the flag.
                std::unique_lock<std::mutex> lock(workerMutex);
                if (stopping) return;
                lock.unlock();
                std::this_thread::yield();
            }
            setParameterAndNotify(kDetune, kEarlyDetune);
        }
        std::unique_lock<std::mutex> lock(workerMutex);
        for (;;) {
            // The predicate catches a press made before the wait began and ignores spurious
            // wake-ups. Several presses before the flag is cleared count as one.
            workerWake.wait(lock, [this] { return stopping || firePending; });
            if (stopping) return;
            // Cleared before the calls below, so a press arriving during them is kept for the next
            // round. The mutex is free meanwhile, and parameterChanged can take it.
            firePending = false;
            lock.unlock();
            setParameterAndNotify(kDetune, kFireDetune);
            setParameterAndNotify(kFire, 0.0f);  // the button goes back to rest
            lock.lock();
        }
    }

    bool notifyAtStart = false;
    int prepareCount = 0;
    int turnedOnCount = 0;
    bool turnedOnBeforePrepare = false;
    bool turnedOnByPass = false;
    int resetCount = 0;
    std::int32_t preparedBlockSize = 0;
    double preparedSampleRate = 0.0;
    std::string extraState = kInitialExtra;

    // Guards the three fields below, which are written and read by different calls, possibly on
    // different threads.
    std::mutex changesMutex;
    int changeCount = 0;
    std::int32_t lastIndex = -1;
    float lastPlain = 0.0f;

    // Guards stopping and firePending, the two flags the worker waits on.
    std::mutex workerMutex;
    std::condition_variable workerWake;
    bool stopping = false;
    bool firePending = false;
    std::thread worker;
};

}  // namespace

// The mode is read anew for each instance, so it must be set before the library creates one. An
// unset variable means the synth, and an unknown mode also gets the synth's shape. The caller owns
// the result.
mpc::Plugin* mpc::createPluginInstance() {
    const char* value = std::getenv(kModeVariable);
    const std::string mode = value != nullptr ? value : kModeSynth;
    if (mode == kModeNone) return nullptr;
    if (mode == kModeThrow) throw std::runtime_error("no instance in this mode");
    return new TestPlugin(mode);
}
