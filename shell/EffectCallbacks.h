#pragma once
// The functions that the effect record offers the host (the adapter between
// the host and a plug-in object): the dispatcher and the record
// (Dispatcher.cpp), parameter get and set (HostParameters.cpp), the
// processing pass (ProcessPass.cpp); VSTPluginMain (EntryPoint.cpp) makes
// the record. Each finds the plug-in object through the record and ignores
// calls without one.
#include <cstdint>

#include "shell/Plugin.h"
#include "shell/Vst2.h"

namespace mpc {

// The plug-in object behind a record; null for a null record or object. The
// link is cleared when the plug-in closes (a host call of the plug-in's that
// was in progress then may call back afterwards), hence the atomic read.
inline Plugin* pluginOf(vst2::AEffect* effect) {
    return effect == nullptr ? nullptr : static_cast<Plugin*>(__atomic_load_n(&effect->object, __ATOMIC_ACQUIRE));
}

std::intptr_t dispatchEffect(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                             void* ptr, float opt);
void setParameterFromHost(vst2::AEffect* effect, std::int32_t index, float value);
float getParameterForHost(vst2::AEffect* effect, std::int32_t index);
void processReplacingForHost(vst2::AEffect* effect, float** inputs, float** outputs, std::int32_t sampleFrames);

// Fills a zeroed effect record for the plug-in (everything but the links).
void fillEffectRecord(vst2::AEffect& record, Plugin& plugin);

}  // namespace mpc
