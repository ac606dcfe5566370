#pragma once
// One plug-in instance loaded by vesk-host. The library is opened here so
// that both entry point names are found: VSTPluginMain, and "main", which
// older plug-ins (and Debian's DPF builds) export instead. The instance's
// calls to the host are answered by a test-host HostedPlugin through the
// shared host callback, which also records the plug-in's automation calls.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HostedPlugin.h"
#include "Vst2.h"

namespace vesk::host {

class PluginInstance {
public:
    PluginInstance() = default;
    ~PluginInstance();  // closes an open instance, then unloads the library
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool open(const std::string& libraryPath, std::string& error);
    void close();  // effClose; afterwards its calls reach no host
    bool isOpen() const { return effect_ != nullptr; }
    const vst2::AEffect* effect() const { return effect_; }

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index);
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);
    // A text request into a zeroed buffer of `room` bytes (plus a spare NUL).
    std::string text(std::int32_t opcode, std::int32_t index, std::size_t room);

    // The answering host: time information, automation records.
    mpc::testhost::HostedPlugin& host() { return host_; }
    const mpc::testhost::HostedPlugin& host() const { return host_; }

private:
    mpc::testhost::HostedPlugin host_;
    void* library_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
};

}  // namespace vesk::host
