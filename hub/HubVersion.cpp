// The running hub's own version, as text and as the VST version the host
// reads. Alone in its file, without anything else in it: a hub library built
// for another version (the demo's next release of the hub) compiles this
// file again with its own two values, and the linker then takes that copy
// and leaves the core's unused.
#include "hub/HubUpdate.h"

#include "config/BuildSettings.h"

#ifndef VESK_HUB_OWN_VERSION
#define VESK_HUB_OWN_VERSION VESK_BUILD_HUB_VERSION
#define VESK_HUB_OWN_VST_VERSION VESK_BUILD_HUB_VST_VERSION
#endif

namespace vesk {

const char* const hubVersion = VESK_HUB_OWN_VERSION;
const std::int32_t hubVstVersion = VESK_HUB_OWN_VST_VERSION;

}  // namespace vesk
