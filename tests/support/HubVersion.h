#pragma once
// The VST version the host must read from a hub of a dotted version:
// major * 1000 + minor * 100 + patch (1.2.2 is 1202), worked out here from
// the text on its own, to hold the build's own derivation to it.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SplitFields.h"
#include "config/BuildSettings.h"

namespace vesk::test {

inline std::int32_t vstVersionOf(const std::string& dotted) {
    const std::vector<std::string> parts = splitFields(dotted, '.');
    const int weights[] = {1000, 100, 1};
    std::int32_t number = 0;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) number += std::stoi(parts[i]) * weights[i];
    return number;
}

// The running testing hub's: the build's VESK_HUB_VERSION.
inline std::int32_t builtHubVstVersion() { return vstVersionOf(VESK_BUILD_HUB_VERSION); }

// The first line vesk-host prints for the testing hub.
inline std::string hubTitleLine() {
    return "Vesk Hub by Studio Vesk (VKhb, version " + std::to_string(builtHubVstVersion()) + ")";
}

}  // namespace vesk::test
