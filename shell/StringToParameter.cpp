// effString2Parameter: a list parameter takes the position of the exactly
// matching value text; any other kind reads a decimal number. A display-only
// parameter takes neither, nor does a button before the plug-in is turned
// on: its value stands, and the host is told it again.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "shell/DispatcherRequests.h"
#include "shell/PluginRuntime.h"

namespace mpc {

std::intptr_t stringToParameter(Plugin& plugin, std::int32_t index, const char* text) {
    if (!plugin.validIndex(index) || text == nullptr) return 0;
    const Parameter& parameter = plugin.parameters[static_cast<std::size_t>(index)];
    float plain = 0.0f;
    if (parameter.kind == ParamKind::List) {
        const std::size_t length = std::strlen(text);
        std::size_t position = 0;
        while (position < parameter.values.size() &&
               !(parameter.values[position].size() == length &&
                 std::memcmp(parameter.values[position].data(), text, length) == 0))
            ++position;
        if (position == parameter.values.size()) return 0;  // also the empty list
        plain = static_cast<float>(position);
    } else {
        char* end = nullptr;
        const double number = std::strtod(text, &end);
        if (end == text) return 0;
        // "nan", "inf" or an overflow: no value to store.
        if (!std::isfinite(number)) return 0;
        // Beyond the float range every parameter clamps to its end anyway.
        const double largest = std::numeric_limits<float>::max();
        plain = static_cast<float>(number > largest ? largest : (number < -largest ? -largest : number));
    }
    // Answered as taken, like any write the host makes: the host learns the
    // value that stands from the notification, as after setParameter.
    if (undoHostWrite(plugin, index)) return 1;
    plugin.setPlainValue(index, plain);
    return 1;
}

}  // namespace mpc
