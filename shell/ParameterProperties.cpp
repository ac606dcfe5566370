// effGetParameterProperties: the parameter's name, and for whole-number kinds
// their integer range with steps of one.
#include <cmath>
#include <cstring>
#include <limits>

#include "shell/DispatcherRequests.h"
#include "shell/TextCopy.h"

namespace mpc {

namespace {

// Truncation toward zero, kept inside the int32 range.
std::int32_t truncateToInt32(float value) {
    // The work is done in double because it holds both int32 limits exactly. A float would round
    // 2147483647 up to 2147483648, which no longer fits the target type.
    const double truncated = std::trunc(static_cast<double>(value));
    // Only a NaN differs from itself. It has to leave here, since it would fail both range tests
    // below and converting it to an integer is undefined.
    if (!(truncated == truncated)) return 0;
    if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(truncated);
}

}  // namespace

std::intptr_t describeParameter(const Plugin& plugin, std::int32_t index, void* properties) {
    if (!plugin.validIndex(index) || properties == nullptr) return 0;
    const Parameter& parameter = plugin.parameters[static_cast<std::size_t>(index)];
    auto* description = static_cast<vst2::VstParameterProperties*>(properties);
    // Fields that are not set below reach the host as zero, and the |= on flags starts from a
    // clean value.
    std::memset(description, 0, sizeof *description);
    // 63 characters and the NUL fill label[64]; 7 and the NUL fill shortLabel[8].
    copyText(description->label, parameter.name, 63);
    copyText(description->shortLabel, parameter.name, 7);
    switch (parameter.kind) {
        case ParamKind::Integer:
        case ParamKind::List:
            description->flags |= vst2::kVstParameterUsesIntegerMinMax | vst2::kVstParameterUsesIntStep;
            // Fractions are cut, not rounded: a range of 0.0 to 4.9 is described as 0 to 4.
            description->minInteger = truncateToInt32(parameter.minimum);
            description->maxInteger = truncateToInt32(parameter.maximum);
            description->stepInteger = 1;
            description->largeStepInteger = 1;
            break;
        case ParamKind::Switch:
            description->flags |= vst2::kVstParameterIsSwitch;
            break;
        case ParamKind::Continuous:
            break;
    }
    return 1;
}

}  // namespace mpc
