#pragma once
// HostedPlugin: one VST 2 plug-in instance loaded from a shared library by
// path, with a host callback that answers like a simple host and records what
// the plug-in tells it (parameter automation, MIDI output, every call).
//
// The callback may come from any thread of the plug-in, also before
// VSTPluginMain has returned the effect record; records are guarded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/Vst2.h"

namespace mpc::testhost {

struct Automation {
    std::int32_t index = 0;
    float value = 0.0f;  // the normalised value the plug-in reported
};

// One call the plug-in made to the host.
struct HostCall {
    std::int32_t opcode = 0;
    std::int32_t index = 0;
    std::intptr_t value = 0;
    float opt = 0.0f;
    const vst2::AEffect* effect = nullptr;
    bool withPointer = false;
};

struct OpenOptions {
    bool passHostCallback = true;        // false: VSTPluginMain gets a null callback
    std::intptr_t versionAnswer = 2400;  // answer to audioMasterVersion
    bool recordHostCalls = true;         // false: keep no call log (long runs, benchmarks)
    bool oldEntryPoint = false;          // true: also "main", which older plug-ins export instead
    // As hosts do once they use an instance: effOpen, then effMainsChanged(1).
    // false: the instance stays off, as a scanner leaves it.
    bool turnOn = true;
};

class HostedPlugin {
public:
    static constexpr std::size_t kTextBufferSize = 64;

    HostedPlugin() = default;
    ~HostedPlugin();  // closes an open instance, then unloads the library
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // Loads the library and creates one instance, turned on unless the options
    // say otherwise. False with an error text
    // when the library or its entry point is missing or no instance comes back.
    [[nodiscard]] bool open(const std::string& libraryPath, std::string& error);
    [[nodiscard]] bool open(const std::string& libraryPath, const OpenOptions& options, std::string& error);
    bool isOpen() const { return effect_ != nullptr; }
    bool libraryLoaded() const { return library_ != nullptr; }
    vst2::AEffect* effect() const { return effect_; }

    // The record's functions; calls on a closed instance do nothing (answer 0).
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f);
    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index);
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);

    std::int32_t parameterCount() const { return effect_ == nullptr ? 0 : effect_->numParams; }
    std::string parameterName(std::int32_t index);     // effGetParamName
    std::string parameterLabel(std::int32_t index);    // effGetParamLabel
    std::string parameterDisplay(std::int32_t index);  // effGetParamDisplay
    // Any text request: a zeroed buffer of the given size, read up to its first NUL.
    std::string textRequest(std::int32_t opcode, std::int32_t index = 0, std::size_t bufferSize = kTextBufferSize);

    void close();   // effClose: deletes the plug-in object and frees the record
    void unload();  // closes the library; only done once no instance is open

    // What audioMasterGetTime answers: this record, or null after clearTimeInfo().
    void setTimeInfo(const vst2::VstTimeInfo& time);
    void clearTimeInfo();

    std::vector<Automation> automations() const;
    std::size_t automationCount() const;
    std::size_t automationCount(std::int32_t index) const;
    std::vector<Automation> automationsSince(std::size_t mark) const;
    // One list per audioMasterProcessEvents call, copied during the call.
    std::vector<std::vector<vst2::VstMidiEvent>> midiOutput() const;
    std::vector<HostCall> hostCalls() const;
    std::size_t hostCallCount(std::int32_t opcode) const;
    void clearRecords();

    // Polls the predicate until it holds or the time is up; answers its last result.
    static bool waitUntil(const std::function<bool()>& predicate,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

    // The host's answer to one callback (reached through the shared callback).
    std::intptr_t answer(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                         float opt);

private:
    void* library_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
    std::intptr_t versionAnswer_ = 2400;
    bool recordHostCalls_ = true;

    mutable std::mutex recordsMutex_;
    std::optional<vst2::VstTimeInfo> time_;
    vst2::VstTimeInfo timeAnswer_{};
    std::vector<Automation> automations_;
    std::vector<std::vector<vst2::VstMidiEvent>> midiOutput_;
    std::vector<HostCall> hostCalls_;
};

}  // namespace mpc::testhost
