#pragma once
// A plug-in on the shell for the fuzz targets that talk to it the way a host
// does: a parameter of every kind and shape (reversed and empty ranges,
// empty and one-value lists, an id too long for a chunk, an empty id), extra
// state, MIDI echo, and checks of what every processing pass hands it.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/EffectCallbacks.h"
#include "shell/Plugin.h"
#include "shell/Vst2.h"

namespace vesk::fuzz {

class FuzzPlugin : public mpc::Plugin {
public:
    enum Index : std::int32_t {
        kCutoff = 0,  // Continuous, logarithmic 20..20000
        kCurve,       // Continuous, skew 2
        kReversed,    // Continuous from 10 down to -10
        kFlat,        // Continuous with minimum = maximum
        kHuge,        // Continuous over nearly the whole float range, 30 decimals
        kDetune,      // Integer -10..10
        kWide,        // Integer -1e9..1e9
        kEnabled,     // Switch
        kShape,       // List of 3
        kSlot,        // List of 25
        kEmptyList,   // List without values
        kSingleList,  // List of 1
        kFire,        // button
        kNote,        // text parameter: shows the extra state
        kLongId,      // id of 300 characters: cannot be restored from a chunk
        kNoId,        // empty id
        kCount
    };

    FuzzPlugin();

    void process(const mpc::ProcessContext& context) override;
    void reset() override { ++resetCount; }
    void parameterChanged(std::int32_t index, float plain) override;
    bool getParameterText(std::int32_t index, std::string& text) override;
    void saveExtraState(std::vector<std::uint8_t>& out) override;
    void loadExtraState(const std::uint8_t* data, std::uint32_t size) override;

    std::vector<mpc::MidiMessage> received;  // the messages of the last pass
    std::int32_t passes = 0;
    std::int32_t lastFrames = 0;
    std::int32_t resetCount = 0;
    std::int32_t changes = 0;
    std::string extra;
};

// A plug-in with its effect record, reached through the record's own
// functions as a host reaches it.
class HostedFuzzPlugin {
public:
    HostedFuzzPlugin();
    ~HostedFuzzPlugin();
    HostedFuzzPlugin(const HostedFuzzPlugin&) = delete;
    HostedFuzzPlugin& operator=(const HostedFuzzPlugin&) = delete;

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f) {
        return record.dispatcher(&record, opcode, index, value, ptr, opt);
    }
    void processReplacing(float** inputs, float** outputs, std::int32_t frames) {
        record.processReplacing(&record, inputs, outputs, frames);
    }

    FuzzPlugin plugin;
    vst2::AEffect record{};

    // What the host answers to audioMasterGetTime (null when unset).
    const vst2::VstTimeInfo* timeAnswer = nullptr;
    // Every list the plug-in sent with audioMasterProcessEvents, copied.
    std::vector<std::vector<vst2::VstMidiEvent>> sent;
};

}  // namespace vesk::fuzz
