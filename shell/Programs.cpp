// Programs: stored sets of plain values, selected by the host.
#include <algorithm>

#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace mpc {

void Plugin::setProgram(std::int32_t program) {
    if (program < 0 || programs.empty() || static_cast<std::size_t>(program) >= programs.size()) return;
    currentProgram = program;
    const Program& chosen = programs[static_cast<std::size_t>(program)];
    const std::size_t count = std::min(parameters.size(), chosen.values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        if (parameters[i].displayOnly) continue;  // what the plug-in shows is its own
        storeNormalised(index, toNormalised(parameters[i], chosen.values[i]));
        parameterChanged(index, plainValue(index));
    }
    // The next processing pass resets the plug-in.
    runtime(*this).stateChanged.store(true, std::memory_order_release);
}

}  // namespace mpc
