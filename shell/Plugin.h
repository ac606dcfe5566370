#pragma once
// mpc::Plugin: the base of every plug-in object. It holds what the effect
// record and the dispatcher answer from: identity, parameters and their
// normalised value slots, programs, audio settings, MIDI buffers and the
// saved-state chunk.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "shell/HostNotifier.h"
#include "shell/Parameter.h"
#include "shell/ProcessContext.h"
#include "shell/Vst2.h"

namespace mpc {

constexpr int kMidiBufferSize = 1024;

class Plugin {
public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual void prepare(double sampleRate, std::int32_t maxBlockSize);
    virtual void reset();
    virtual void process(const ProcessContext& context) = 0;
    virtual void parameterChanged(std::int32_t index, float plain);
    virtual void saveExtraState(std::vector<std::uint8_t>& out);
    virtual void loadExtraState(const std::uint8_t* data, std::uint32_t size);
    virtual bool getParameterText(std::int32_t index, std::string& text);

    // Declaring parameters (constructor of the plug-in).
    std::int32_t addParameter(const Parameter& parameter);
    std::int32_t addTextParameter(const std::string& id, const std::string& name);
    static Parameter makeListParameter(const std::string& id, const std::string& name,
                                       const std::vector<std::string>& values, std::int32_t defaultIndex);
    std::int32_t addButtonParameter(const std::string& id, const std::string& name, const std::string& label);

    // Values. Every index is checked; an invalid one does nothing (reads give 0).
    std::int32_t parameterCount() const { return static_cast<std::int32_t>(parameters.size()); }
    bool validIndex(std::int32_t index) const { return index >= 0 && index < parameterCount(); }
    float normalisedValue(std::int32_t index) const;
    void storeNormalised(std::int32_t index, float normalised);
    float plainValue(std::int32_t index) const;
    std::string parameterDisplay(std::int32_t index);
    void setPlainValue(std::int32_t index, float plain);
    void setParameterAndNotify(std::int32_t index, float plain);

    void setProgram(std::int32_t program);
    void resume();
    const std::vector<std::uint8_t>& getChunk();
    bool setChunk(const void* data, std::size_t size);

    // Calls the host when both links are set; 0 otherwise.
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);

    // Links to the host, published after construction (the worker of a
    // plug-in may already be running then).
    std::atomic<vst2::AEffect*> effect{nullptr};
    std::atomic<vst2::HostCallback> hostCallback{nullptr};
    // Carries setParameterAndNotify's calls to the host, so that no thread of
    // the plug-in ever waits inside the host (see HostNotifier.h).
    HostNotifier hostNotifier;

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

    std::vector<Parameter> parameters;
    std::deque<std::atomic<float>> values;  // one stable slot per parameter
    std::vector<Program> programs;
    std::int32_t currentProgram = 0;

    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> stateChanged{false};
    std::vector<std::uint8_t> chunkBuffer;

    MidiMessage midiIn[kMidiBufferSize];
    std::int32_t midiInCount = 0;
    MidiMessage midiOut[kMidiBufferSize];
    std::int32_t midiOutCount = 0;
    vst2::VstMidiEvent midiOutEvents[kMidiBufferSize];
    struct OutgoingEvents {
        std::int32_t numEvents;
        std::intptr_t reserved;
        vst2::VstEvent* events[kMidiBufferSize];
    } midiOutList;
};

// Defined by each plug-in library: creates its plug-in object (or null).
Plugin* createPluginInstance();

}  // namespace mpc
