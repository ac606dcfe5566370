// Reading and writing parameter values. Slots are relaxed atomics: host
// threads, the audio thread and a plug-in's own threads use them without a lock.
#include <cmath>

#include "shell/Plugin.h"

namespace mpc {

float Plugin::normalisedValue(std::int32_t index) const {
    if (!validIndex(index)) return 0.0f;
    return values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void Plugin::storeNormalised(std::int32_t index, float normalised) {
    // A NaN would pass every clamp and poison the slot for good.
    if (!validIndex(index) || std::isnan(normalised)) return;
    if (normalised < 0.0f) normalised = 0.0f;
    if (normalised > 1.0f) normalised = 1.0f;
    values[static_cast<std::size_t>(index)].store(normalised, std::memory_order_relaxed);
}

float Plugin::plainValue(std::int32_t index) const {
    if (!validIndex(index)) return 0.0f;
    return toPlain(parameters[static_cast<std::size_t>(index)], normalisedValue(index));
}

std::string Plugin::parameterDisplay(std::int32_t index) {
    if (!validIndex(index)) return std::string();
    const float plain = plainValue(index);
    std::string text;
    if (getParameterText(index, text)) return text;
    return formatValue(parameters[static_cast<std::size_t>(index)], plain);
}

void Plugin::setPlainValue(std::int32_t index, float plain) {
    if (!validIndex(index) || std::isnan(plain)) return;
    storeNormalised(index, toNormalised(parameters[static_cast<std::size_t>(index)], plain));
    parameterChanged(index, plainValue(index));
}

}  // namespace mpc
