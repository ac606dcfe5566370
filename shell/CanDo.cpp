// effCanDo: 1 for yes, -1 for no, 0 for a capability we know nothing of.
#include <cstring>

#include "shell/DispatcherRequests.h"

namespace mpc {

std::intptr_t canDo(const Plugin& plugin, const char* capability) {
    if (capability == nullptr) return 0;
    const auto is = [capability](const char* known) { return std::strcmp(capability, known) == 0; };
    if (is("receiveVstEvents") || is("receiveVstMidiEvent")) return (plugin.isSynth || plugin.receivesMidi) ? 1 : -1;
    if (is("sendVstEvents") || is("sendVstMidiEvent")) return plugin.sendsMidi ? 1 : -1;
    if (is("receiveVstTimeInfo")) return 1;
    // "bypass" stays unknown: some hosts read any non-zero answer as yes and
    // would leave bypassing to a plug-in that does not do it.
    if (is("offline")) return -1;
    return 0;
}

}  // namespace mpc
