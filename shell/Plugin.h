#pragma once
// mpc::Plugin: the base of every plug-in object, and all that a plug-in's
// author sees of the framework: identity, parameters and their normalised
// value slots, programs, audio settings, outgoing MIDI, the virtual
// operations the framework calls, and how the plug-in talks to its host.
// What the framework keeps for itself between the host's calls (incoming
// MIDI, the host's event records, the saved-state chunk handed out, the
// state-changed flag, the notifier thread) lives in shell/PluginRuntime.h,
// out of the author's view.
//
// Buttons and a host's restore. A button (a momentary parameter) is pressed
// only by a touch, never by a host putting its session back:
// - Before the host turns the plug-in on (its first resume, effMainsChanged
//   with a non-zero value, or its first processing pass), a host write to a
//   button (setParameter, effString2Parameter) is not taken: the button
//   stays at rest, parameterChanged is not called, and the host is told the
//   button's value again, so its own control shows it at rest too. A host
//   restores its saved values before it turns the plug-in on: Ardour, for
//   one, writes back every value it saved that differs from the fresh
//   plug-in's with setParameter, then resumes, sets the program, hands over
//   the chunk (effSetChunk) and resumes again before its first pass.
// - A chunk (effSetChunk) never presses a button: the saved state holds
//   every button at rest, and a button's record in a chunk is skipped.
// Once turned on, every host write is taken as before, so a touch right
// after a session was loaded runs at once.
//
// Threads. The host calls in from several threads at once: its main (UI)
// thread for the dispatcher's requests, its audio thread for the processing
// pass, and either of them (or another) for parameter changes. Each virtual
// operation below says where it is called; the value slots are atomics,
// safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shell/Parameter.h"
#include "shell/ProcessContext.h"
#include "shell/Vst2.h"

namespace mpc {

constexpr int kMidiBufferSize = 1024;

struct PluginRuntime;

// How the host first turned an instance on (see Plugin::turnedOn).
enum class TurnedOnBy { resume, processingPass };

class Plugin {
public:
    // Construction and destruction: a host thread (VSTPluginMain, effClose).
    // While the constructor runs, the host is not linked yet: no call reaches it.
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Before the first processing pass after a resume: the host's main thread
    // (effMainsChanged), or the audio thread at the start of a pass when the
    // host processes without resuming first.
    virtual void prepare(double sampleRate, std::int32_t maxBlockSize);
    // Once per instance, when the host first turns the plug-in on, before
    // prepare(); by says how, and so on which thread: the host's main thread
    // at the first resume (effMainsChanged with a non-zero value), or the
    // audio thread at the start of the first processing pass when the host
    // processes without resuming first, whichever comes first. A host that
    // only scans makes and closes instances it never turns on: work that
    // leaves traces (the network, files) waits for this. On the audio thread
    // it must not block.
    virtual void turnedOn(TurnedOnBy by);
    // On every resume (main thread), and at the start of the first pass after
    // a program or a saved state was taken (audio thread).
    virtual void reset();
    // The audio thread, once per block; must neither block nor allocate.
    virtual void process(const ProcessContext& context) = 0;
    // Any host thread, the audio thread included, whenever a parameter's
    // value was set (by the host, a program or a saved state); plain is the
    // new value in the parameter's own units. Must not block.
    virtual void parameterChanged(std::int32_t index, float plain);
    // The host's main thread, while the saved state is made (effGetChunk) or
    // taken (effSetChunk): bytes of the plug-in's own beyond its parameters.
    virtual void saveExtraState(std::vector<std::uint8_t>& out);
    virtual void loadExtraState(const std::uint8_t* data, std::uint32_t size);
    // Any host thread asking for a parameter's display text
    // (effGetParamDisplay): true with text set to show text instead of the
    // parameter's formatted value. Must not wait for long.
    virtual bool getParameterText(std::int32_t index, std::string& text);

    // Declaring parameters (constructor of the plug-in).
    std::int32_t addParameter(const Parameter& parameter);
    std::int32_t addTextParameter(const std::string& id, const std::string& name);
    static Parameter makeListParameter(const std::string& id, const std::string& name,
                                       const std::vector<std::string>& values, std::int32_t defaultIndex);
    std::int32_t addButtonParameter(const std::string& id, const std::string& name, const std::string& label);

    // Values, from any thread. Every index is checked; an invalid one does
    // nothing (reads give 0).
    std::int32_t parameterCount() const { return static_cast<std::int32_t>(parameters.size()); }
    bool validIndex(std::int32_t index) const { return index >= 0 && index < parameterCount(); }
    float normalisedValue(std::int32_t index) const;
    void storeNormalised(std::int32_t index, float normalised);
    float plainValue(std::int32_t index) const;
    std::string parameterDisplay(std::int32_t index);
    void setPlainValue(std::int32_t index, float plain);
    // How the plug-in changes its own parameter from any thread: the value
    // is stored now and the host told later, in order, from the framework's
    // notifier thread (the caller never waits inside the host).
    void setParameterAndNotify(std::int32_t index, float plain);
    // For a process that exits with the instance open (an exit hook, any
    // thread): the framework tells the host nothing more, and waits up to
    // limit for a notification in progress to return. True when none is.
    bool endHostNotifications(std::chrono::milliseconds limit);
    // Whether the host has turned this instance on (see turnedOn), from any
    // thread; true from the moment the first resume or pass begins.
    bool isTurnedOn() const;

    // The framework's requests (host's main thread).
    void setProgram(std::int32_t program);
    void resume();
    const std::vector<std::uint8_t>& getChunk();
    bool setChunk(const void* data, std::size_t size);

    // Calls the host when both links are set; 0 otherwise.
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);

    // Links to the host, published by the entry point after construction
    // (the worker of a plug-in may already be running then). A plug-in that
    // must say no more to the host (its destructor, say) clears hostCallback.
    std::atomic<vst2::AEffect*> effect{nullptr};
    std::atomic<vst2::HostCallback> hostCallback{nullptr};

    // Identity and shape, set by the plug-in's constructor.
    const char* name = nullptr;
    const char* vendor = nullptr;
    std::int32_t uniqueId = 0;
    std::int32_t version = 0;
    bool isSynth = false;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;
    // The processing pass asks the host for its time information only for a
    // plug-in that reads it; without, the context's time fields keep their defaults.
    bool readsHostTime = true;

    std::vector<Parameter> parameters;
    std::deque<std::atomic<float>> values;  // one stable slot per parameter
    std::vector<Program> programs;
    std::int32_t currentProgram = 0;

    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;

    // MIDI that process() sends: the framework hands it to the host after the pass.
    MidiMessage midiOut[kMidiBufferSize];
    std::int32_t midiOutCount = 0;

private:
    friend PluginRuntime& runtime(Plugin& plugin);
    std::unique_ptr<PluginRuntime> runtime_;
};

// Defined by each plug-in library: creates its plug-in object (or null).
Plugin* createPluginInstance();

}  // namespace mpc
