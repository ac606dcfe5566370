// The host's parameter requests: setting and reading values, a value from
// a text, and a parameter's properties.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "shell/DispatcherRequests.h"
#include "shell/EffectCallbacks.h"
#include "shell/PluginRuntime.h"
#include "shell/TextCopy.h"

namespace mpc {

// setParameter / getParameter from the host. The host made the change, so it
// is not notified back, unless the change is undone: the parameter is
// display-only, or a button written before the plug-in was turned on.
void setParameterFromHost(vst2::AEffect* effect, std::int32_t index, float value) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || index >= effect->numParams || !plugin->validIndex(index)) return;
    // A non-number from the host never reaches a value slot.
    if (!std::isfinite(value)) return;
    if (runtime(*plugin).undoHostWrite(index)) return;
    runtime(*plugin).takeValue(index, value);
}

float getParameterForHost(vst2::AEffect* effect, std::int32_t index) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || index >= effect->numParams) return 0.0f;
    return plugin->normalisedValue(index);
}

// effString2Parameter: a list parameter takes the position of the exactly
// matching value text; any other kind reads a decimal number. A display-only
// parameter takes neither, nor does a button before the plug-in is turned
// on: its value stands, and the host is told it again.
std::intptr_t stringToParameter(Plugin& plugin, std::int32_t index, const char* text) {
    if (!plugin.validIndex(index) || text == nullptr) return 0;
    const Parameter& parameter = plugin.parameter(index);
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
    if (runtime(plugin).undoHostWrite(index)) return 1;
    plugin.setPlainValue(index, plain);
    return 1;
}

// effGetParameterProperties: the parameter's name, and for whole-number kinds
// (lists, buttons, integers) their positions as steps of the host's 0 to 1
// range. No integer range is declared: hosts with generic editors (Ardour's)
// take it as the control's own range and pass its raw numbers as the value,
// so every position past the first would land on the last. Two positions
// are a switch, which such editors show as a toggle.
namespace {

// How many whole numbers a list or an integer range can take; 0 for other kinds.
std::int32_t positionCount(const Parameter& parameter) {
    switch (parameter.kind) {
        case ParamKind::List: return static_cast<std::int32_t>(parameter.values.size());
        case ParamKind::Integer: {
            const double span = std::fabs(static_cast<double>(parameter.maximum) - parameter.minimum);
            if (!(span < 1e6)) return 0;  // not finite, or too fine to step through
            return static_cast<std::int32_t>(nearest(span)) + 1;
        }
        case ParamKind::Switch:
        case ParamKind::Continuous: break;
    }
    return 0;
}

}  // namespace

std::intptr_t describeParameter(const Plugin& plugin, std::int32_t index, void* properties) {
    if (!plugin.validIndex(index) || properties == nullptr) return 0;
    const Parameter& parameter = plugin.parameter(index);
    auto* description = static_cast<vst2::VstParameterProperties*>(properties);
    std::memset(description, 0, sizeof *description);
    copyText(description->label, parameter.name, 63);
    copyText(description->shortLabel, parameter.name, 7);
    if (parameter.kind == ParamKind::Switch) description->flags |= vst2::kVstParameterIsSwitch;
    const std::int32_t positions = positionCount(parameter);
    if (positions >= 2) {
        const float step = 1.0f / static_cast<float>(positions - 1);
        description->flags |= vst2::kVstParameterUsesFloatStep;
        description->stepFloat = step;
        description->smallStepFloat = step;
        description->largeStepFloat = step;
        if (positions == 2) description->flags |= vst2::kVstParameterIsSwitch;
    }
    return 1;
}

}  // namespace mpc
