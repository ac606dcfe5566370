// Declaring parameters: each new parameter gets its own value slot holding
// its default, and is numbered in the order of declaration.
#include "shell/Plugin.h"

namespace mpc {

std::int32_t Plugin::addParameter(const Parameter& parameter) {
    parameters.push_back(parameter);
    // A deque never moves existing elements on growth, so a slot's address
    // stays valid while other threads read earlier slots.
    values.emplace_back(toNormalised(parameter, parameter.defaultValue));
    return parameterCount() - 1;
}

std::int32_t Plugin::addTextParameter(const std::string& id, const std::string& parameterName) {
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
    return addParameter(parameter);
}

Parameter Plugin::makeListParameter(const std::string& id, const std::string& parameterName,
                                    const std::vector<std::string>& listValues, std::int32_t defaultIndex) {
    Parameter parameter;
    parameter.kind = ParamKind::List;
    parameter.id = id;
    parameter.name = parameterName;
    parameter.label = "";
    parameter.minimum = 0.0f;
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
    Parameter parameter = makeListParameter(id, parameterName, {"Idle", label}, 0);
    parameter.automatable = false;
    parameter.momentary = true;
    return addParameter(parameter);
}

}  // namespace mpc
