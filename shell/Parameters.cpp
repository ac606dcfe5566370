// Declaring parameters and programs, and reading and writing the values.
#include <cmath>

#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace mpc {

// Declaring parameters: each new parameter gets its own value slot holding
// its default, and is numbered in the order of declaration.
std::int32_t Plugin::addParameter(const Parameter& parameter) {
    // The slot is appended right after the record, so one index reaches both parameters_ and the
    // runtime's values; adding to only one of them would shift every later parameter onto the
    // wrong slot.
    parameters_.push_back(parameter);
    runtime_->values.emplace_back(toNormalised(parameter, parameter.defaultValue));
    return parameterCount() - 1;
}

// The 0 to 1 range and the 0.5 default only give the slot something to hold; that number is
// displayed only when getParameterText returns false for the index.
Parameter Plugin::makeTextParameter(const std::string& id, const std::string& parameterName) {
    Parameter parameter;
    parameter.kind = ParamKind::Continuous;
    parameter.id = id;
    parameter.name = parameterName;
    parameter.label = "";
    parameter.minimum = 0.0f;
    parameter.maximum = 1.0f;
    parameter.defaultValue = 0.5f;
    parameter.skew = 1.0f;
    parameter.logarithmic = false;
    parameter.precision = 2;
    parameter.automatable = false;
    return parameter;
}

std::int32_t Plugin::addTextParameter(const std::string& id, const std::string& parameterName) {
    return addParameter(makeTextParameter(id, parameterName));
}

// The plain value of a list parameter is a position in listValues, counted from 0.
Parameter Plugin::makeListParameter(const std::string& id, const std::string& parameterName,
                                    const std::vector<std::string>& listValues, std::int32_t defaultIndex) {
    Parameter parameter;
    parameter.kind = ParamKind::List;
    parameter.id = id;
    parameter.name = parameterName;
    parameter.label = "";
    parameter.minimum = 0.0f;
    // Three entries give a maximum of 2. The empty case is handled apart because size() is
    // unsigned and subtracting 1 from 0 would wrap to a huge number.
    parameter.maximum = listValues.empty() ? 0.0f : static_cast<float>(listValues.size() - 1);
    parameter.defaultValue = static_cast<float>(defaultIndex);
    parameter.skew = 1.0f;
    parameter.logarithmic = false;
    parameter.precision = 2;
    parameter.automatable = true;
    parameter.values = listValues;
    return parameter;
}

std::int32_t Plugin::addButtonParameter(const std::string& id, const std::string& parameterName,
                                        const std::string& label) {
    // A button is a two-entry list: plain 0 is at rest and plain 1 is pressed. The momentary flag
    // set below is what undoHostWrite tests to keep a host's restore from pressing it.
    Parameter parameter = makeListParameter(id, parameterName, {"Idle", label}, 0);
    parameter.automatable = false;
    parameter.momentary = true;
    return addParameter(parameter);
}

// Only records the program; the value slots keep their defaults.
void Plugin::addProgram(const Program& program) { programs_.push_back(program); }

// Reading and writing parameter values in the runtime's slots.
float Plugin::normalisedValue(std::int32_t index) const {
    if (!validIndex(index)) return 0.0f;
    // Relaxed order is enough because a slot is read on its own and does not signal that other
    // data is ready.
    return runtime_->values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void PluginRuntime::storeNormalised(std::int32_t index, float normalised) {
    // A NaN would pass every clamp and poison the slot for good.
    if (!plugin.validIndex(index) || std::isnan(normalised)) return;
    // Out-of-range values land on the nearest end, so 1.2 is stored as 1 and negative infinity as
    // 0.
    if (normalised < 0.0f) normalised = 0.0f;
    if (normalised > 1.0f) normalised = 1.0f;
    values[static_cast<std::size_t>(index)].store(normalised, std::memory_order_relaxed);
}

// The plain value is read back from the slot, so the hook sees the clamped result rather than the
// number passed in.
void PluginRuntime::takeValue(std::int32_t index, float normalised) {
    storeNormalised(index, normalised);
    plugin.parameterChanged(index, plugin.plainValue(index));
}

float Plugin::plainValue(std::int32_t index) const {
    if (!validIndex(index)) return 0.0f;
    return toPlain(parameter(index), normalisedValue(index));
}

std::string Plugin::parameterDisplay(std::int32_t index) {
    if (!validIndex(index)) return std::string();
    const float plain = plainValue(index);
    std::string text;
    // The hook's text wins; on false, whatever it wrote to text is dropped.
    if (getParameterText(index, text)) return text;
    return formatValue(parameter(index), plain);
}

// parameterChanged runs on the calling thread before this returns, so a hook that sets its own
// parameter here would re-enter itself. The host is not told; setParameterAndNotify adds that
// step.
void Plugin::setPlainValue(std::int32_t index, float plain) {
    if (!validIndex(index) || std::isnan(plain)) return;
    runtime_->takeValue(index, toNormalised(parameter(index), plain));
}

}  // namespace mpc
