#include "bench/BareHost.h"

#include <dlfcn.h>

namespace bench {

namespace {

// A playing transport at 120 BPM in 4/4, as a workstation reports it.
vst2::VstTimeInfo makeTimeInfo() {
    vst2::VstTimeInfo time{};
    time.sampleRate = 48000.0;
    time.tempo = 120.0;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = vst2::kVstTransportPlaying | vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid |
                 vst2::kVstTimeSigValid;
    return time;
}

// Plug-ins get its address, so it must outlive the call; nothing here moves its position on
// between blocks.
vst2::VstTimeInfo timeInfo = makeTimeInfo();

std::intptr_t answerPlugin(vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    switch (opcode) {
        case vst2::audioMasterVersion: return 2400;
        case vst2::audioMasterGetTime: return reinterpret_cast<std::intptr_t>(&timeInfo);
        default: return 0;
    }
}

}  // namespace

BareHost::~BareHost() { close(); }

bool BareHost::open(const std::string& libraryPath, std::string& error) {
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + libraryPath;
        return false;
    }
    using EntryPoint = vst2::AEffect* (*)(vst2::HostCallback);
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
    // Older plug-ins (Debian's DPF builds) export only "main".
    if (entry == nullptr) entry = reinterpret_cast<EntryPoint>(dlsym(library, "main"));
    if (entry == nullptr) {
        error = "no VSTPluginMain in " + libraryPath;
        return false;
    }
    effect_ = entry(&answerPlugin);
    if (effect_ == nullptr) {
        error = "VSTPluginMain answered no instance";
        return false;
    }
    return true;
}

void BareHost::close() {
    // The destructor calls close again after a close by hand.
    if (effect_ == nullptr) return;
    effect_->dispatcher(effect_, vst2::effClose, 0, 0, nullptr, 0.0f);
    effect_ = nullptr;
}

std::intptr_t BareHost::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    return effect_ == nullptr ? 0 : effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void BareHost::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (effect_ != nullptr) effect_->processReplacing(effect_, inputs, outputs, sampleFrames);
}

void BareHost::setParameter(std::int32_t index, float value) {
    if (effect_ != nullptr) effect_->setParameter(effect_, index, value);
}

std::string BareHost::parameterDisplay(std::int32_t index) {
    // Zeroed, so without an instance the answer is an empty text.
    char text[65] = {};
    dispatch(vst2::effGetParamDisplay, index, 0, text);
    return text;
}

}  // namespace bench
