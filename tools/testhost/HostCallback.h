#pragma once
// The one host callback handed to every plug-in, and the registry through
// which it finds the HostedPlugin a call belongs to.
#include <cstdint>

#include "shell/Vst2.h"

namespace mpc::testhost {

class HostedPlugin;

std::intptr_t sharedHostCallback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt);

// Runs the entry point for `host` with loads serialised: while it runs,
// calls with an unknown (or null) effect go to `host`, since the plug-in may
// call back before the host knows its record.
vst2::AEffect* createInstance(HostedPlugin& host, vst2::AEffect* (*entryPoint)(vst2::HostCallback),
                              bool passHostCallback);

// After effClose: calls for this record no longer reach any host.
void forgetInstance(vst2::AEffect* effect);

}  // namespace mpc::testhost
