#pragma once
// mpc::Plugin: the base of every plug-in object, and all that a plug-in's
// author sees of the framework. The author's constructor hands the
// framework the plug-in's identity (PluginIdentity) and declares its
// parameters and programs; from then on the plug-in reads them, const, like
// anyone else. Beside them: the hooks the author overrides (each says the
// thread it is called on), the parameters' values, and the plug-in's own
// calls to its host. The object has no public data.
// What the framework keeps for itself between the host's calls (the value
// slots, the audio settings, the current program, MIDI in and out, the
// host's links and event records, the saved-state chunk handed out, the
// state-changed flag, the notifier thread) and the requests only the host
// makes (a program, a resume, the saved state) live in shell/PluginRuntime.h,
// behind the entry point and the dispatcher, out of the author's view.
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
// pass, and either of them (or another) for parameter changes. Each hook
// below says where it is called; the value slots are atomics, safe from any
// thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/Parameter.h"
#include "shell/ProcessContext.h"
#include "shell/Vst2.h"

namespace mpc {

constexpr int kMidiBufferSize = 1024;

class PluginRuntime;

// How the host first turned an instance on (see Plugin::turnedOn).
enum class TurnedOnBy { resume, processingPass };

// What the host learns of the plug-in before anything else: its names,
// numbers and shape. Given once, to the constructor.
struct PluginIdentity {
    const char* name = nullptr;    // effect and product name; null shows as empty
    const char* vendor = nullptr;  // null shows as empty
    std::int32_t uniqueId = 0;
    std::int32_t version = 0;
    bool isSynth = false;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    bool receivesMidi = false;  // a synth always does
    bool sendsMidi = false;     // sendMidi reaches the host only when set
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;
    // The processing pass asks the host for its time information only for a
    // plug-in that reads it; without, the context's time fields keep their defaults.
    bool readsHostTime = true;
};

class Plugin {
public:
    // Destruction: a host thread (effClose).
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // What the constructor declared, from any thread.
    const PluginIdentity& identity() const { return identity_; }
    std::int32_t parameterCount() const { return static_cast<std::int32_t>(parameters_.size()); }
    bool validIndex(std::int32_t index) const { return index >= 0 && index < parameterCount(); }
    // index must be valid.
    const Parameter& parameter(std::int32_t index) const { return parameters_[static_cast<std::size_t>(index)]; }
    std::int32_t programCount() const { return static_cast<std::int32_t>(programs_.size()); }
    // index must be in [0, programCount()).
    const Program& program(std::int32_t index) const { return programs_[static_cast<std::size_t>(index)]; }

    // The records of a kind, for the constructor to adjust before adding one.
    static Parameter makeListParameter(const std::string& id, const std::string& name,
                                       const std::vector<std::string>& values, std::int32_t defaultIndex);
    // A text the plug-in shows through getParameterText, not automatable.
    static Parameter makeTextParameter(const std::string& id, const std::string& name);

    // The host's audio settings (effSetSampleRate, effSetBlockSize; the block
    // size grows to the longest pass seen). The host's main thread sets them;
    // read them in prepare() or the processing pass.
    double sampleRate() const;
    std::int32_t blockSize() const;

    // Values, from any thread. Every index is checked; an invalid one does
    // nothing (reads give 0).
    float normalisedValue(std::int32_t index) const;
    float plainValue(std::int32_t index) const;
    std::string parameterDisplay(std::int32_t index);
    void setPlainValue(std::int32_t index, float plain);
    // How the plug-in changes its own parameter from any thread: the value
    // is stored now and the host told later, in order, from the framework's
    // notifier thread (the caller never waits inside the host).
    void setParameterAndNotify(std::int32_t index, float plain);

    // Calls the host when both links are set (once the entry point published
    // them, until stopCallingHost); 0 otherwise. Any thread.
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);
    // For a plug-in that must say no more to the host (its destructor, say),
    // any thread: callHost calls nothing from here on, and setParameterAndNotify
    // queues nothing more (what is queued already still goes, see below).
    void stopCallingHost();
    // For a process that exits with the instance open (an exit hook, any
    // thread): the framework tells the host nothing more, and waits up to
    // limit for a notification in progress to return. True when none is.
    [[nodiscard]] bool endHostNotifications(std::chrono::milliseconds limit);
    // Whether the host has turned this instance on (see turnedOn), from any
    // thread; true from the moment the first resume or pass begins.
    bool isTurnedOn() const;

protected:
    // Construction: a host thread (VSTPluginMain). While the constructor
    // runs, the host is not linked yet: no call reaches it.
    explicit Plugin(const PluginIdentity& identity);

    // Declaring, in the constructor only: the host is told the counts once,
    // when the constructor has returned. Each new parameter gets its own
    // value slot holding its default; indexes follow the order of declaration.
    std::int32_t addParameter(const Parameter& parameter);
    std::int32_t addTextParameter(const std::string& id, const std::string& name);
    std::int32_t addButtonParameter(const std::string& id, const std::string& name, const std::string& label);
    // Plain values in parameter order; a shorter list leaves the rest as they are.
    void addProgram(const Program& program);

    // From process() only (the audio thread): a message for the host, handed
    // over after the pass. False when this pass's kMidiBufferSize are taken.
    [[nodiscard]] bool sendMidi(const MidiMessage& message);

    // The hooks. Before the first processing pass after a resume: the host's
    // main thread (effMainsChanged), or the audio thread at the start of a
    // pass when the host processes without resuming first.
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
    // value was set (by the host, a program or a saved state), and the
    // thread of a setPlainValue or setParameterAndNotify; plain is the new
    // value in the parameter's own units. Must not block.
    virtual void parameterChanged(std::int32_t index, float plain);
    // The host's main thread, while the saved state is made (effGetChunk):
    // bytes of the plug-in's own beyond its parameters.
    virtual void saveExtraState(std::vector<std::uint8_t>& out);
    // The host's main thread, while a saved state is taken (effSetChunk):
    // the bytes saveExtraState made, when there are any.
    virtual void loadExtraState(const std::uint8_t* data, std::uint32_t size);
    // Any host thread asking for a parameter's display text
    // (effGetParamDisplay, parameterDisplay): true with text set to show text
    // instead of the parameter's formatted value. Must not wait for long.
    [[nodiscard]] virtual bool getParameterText(std::int32_t index, std::string& text);

private:
    friend class PluginRuntime;
    friend PluginRuntime& runtime(Plugin& plugin);
    friend const PluginRuntime& runtime(const Plugin& plugin);

    const PluginIdentity identity_;
    std::vector<Parameter> parameters_;
    std::vector<Program> programs_;
    std::unique_ptr<PluginRuntime> runtime_;
};

// Defined by each plug-in library: creates its plug-in object (or null).
Plugin* createPluginInstance();

}  // namespace mpc
