// setParameter / getParameter from the host. The host made the change, so it
// is not notified back, unless the change is undone: the parameter is
// display-only, or a button written before the plug-in was turned on.
#include <cmath>

#include "shell/EffectCallbacks.h"
#include "shell/PluginRuntime.h"

namespace mpc {

void setParameterFromHost(vst2::AEffect* effect, std::int32_t index, float value) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || index >= effect->numParams || !plugin->validIndex(index)) return;
    // A non-number from the host never reaches a value slot.
    if (!std::isfinite(value)) return;
    if (undoHostWrite(*plugin, index)) return;
    plugin->storeNormalised(index, value);
    plugin->parameterChanged(index, plugin->plainValue(index));
}

float getParameterForHost(vst2::AEffect* effect, std::int32_t index) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || index >= effect->numParams) return 0.0f;
    return plugin->normalisedValue(index);
}

}  // namespace mpc
