#pragma once
// The least a VST 2 host can be: loads a plug-in library, creates one
// instance and answers its calls without locks or records, so that what a
// benchmark measures is the plug-in and not the host.
#include <cstdint>
#include <string>

#include "shell/Vst2.h"

namespace bench {

class BareHost {
public:
    BareHost() = default;
    ~BareHost();
    BareHost(const BareHost&) = delete;
    BareHost& operator=(const BareHost&) = delete;

    // Loads the library (it stays loaded) and creates an instance.
    bool open(const std::string& libraryPath, std::string& error);
    // effClose; the instance is gone afterwards.
    void close();

    vst2::AEffect* effect() const { return effect_; }
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f);
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);
    void setParameter(std::int32_t index, float value);
    // effGetParamDisplay into a host-sized buffer.
    std::string parameterDisplay(std::int32_t index);

private:
    vst2::AEffect* effect_ = nullptr;
};

}  // namespace bench
