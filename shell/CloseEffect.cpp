// effClose: the plug-in object goes first (its destructor may still stop
// threads that call the host through the record), then the record: at once,
// or, when a notification to the host is in progress, as soon as it returns
// (closing never waits for the host; see HostNotifier.h).
#include <cstdlib>
#include <memory>

#include "shell/DispatcherRequests.h"
#include "shell/EffectCallbacks.h"
#include "shell/PluginRuntime.h"

namespace mpc {

void closeEffect(vst2::AEffect* effect) {
    Plugin* const plugin = pluginOf(effect);
    if (plugin == nullptr) {
        std::free(effect);
        return;
    }
    // No notification starts from here on, and a host that calls back from
    // one still in progress finds no plug-in behind the record: every
    // request then answers 0 instead of reaching an object being destroyed.
    const std::shared_ptr<HostNotifier::Shared> notifier = runtime(*plugin).hostNotifier.shared();
    runtime(*plugin).hostNotifier.close();
    __atomic_store_n(&effect->object, nullptr, __ATOMIC_RELEASE);
    delete plugin;
    HostNotifier::releaseRecord(notifier, effect);
}

}  // namespace mpc
