// effGetParameterProperties: the parameter's name, and for whole-number kinds
// (lists, buttons, integers) their positions as steps of the host's 0 to 1
// range. No integer range is declared: hosts with generic editors (Ardour's)
// take it as the control's own range and pass its raw numbers as the value,
// so every position past the first would land on the last. Two positions
// are a switch, which such editors show as a toggle.
#include <cmath>
#include <cstring>

#include "shell/DispatcherRequests.h"
#include "shell/TextCopy.h"

namespace mpc {

namespace {

// How many whole numbers a list or an integer range can take; 0 for other kinds.
std::int32_t positionCount(const Parameter& parameter) {
    switch (parameter.kind) {
        case ParamKind::List:
            return static_cast<std::int32_t>(parameter.values.size());
        case ParamKind::Integer: {
            const double span = std::fabs(static_cast<double>(parameter.maximum) - parameter.minimum);
            if (!(span < 1e6)) return 0;  // not finite, or too fine to step through
            return static_cast<std::int32_t>(nearest(span)) + 1;
        }
        case ParamKind::Switch:
        case ParamKind::Continuous:
            break;
    }
    return 0;
}

}  // namespace

std::intptr_t describeParameter(const Plugin& plugin, std::int32_t index, void* properties) {
    if (!plugin.validIndex(index) || properties == nullptr) return 0;
    const Parameter& parameter = plugin.parameters[static_cast<std::size_t>(index)];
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
