// effClose: the plug-in object goes first (its destructor may still stop
// threads that call the host through the record), then the record.
#include <cstdlib>

#include "shell/DispatcherRequests.h"
#include "shell/EffectCallbacks.h"

namespace mpc {

void closeEffect(vst2::AEffect* effect) {
    delete pluginOf(effect);
    std::free(effect);
}

}  // namespace mpc
