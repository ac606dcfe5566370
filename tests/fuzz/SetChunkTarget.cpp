// effSetChunk with any bytes: every value stays a number in [0, 1], a refused
// chunk raises no state change, and the plug-in's own chunk taken afterwards
// restores every value exactly, except a button's, which a chunk never presses.
#include <cmath>
#include <cstring>
#include <vector>

#include "shell/PluginRuntime.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzPlugin.h"
#include "tests/fuzz/FuzzTargets.h"

namespace vesk::fuzz {

namespace {

std::vector<float> slots(const FuzzPlugin& plugin) {
    std::vector<float> result;
    for (std::int32_t i = 0; i < plugin.parameterCount(); ++i) {
        const float value = plugin.normalisedValue(i);
        FUZZ_CHECK(value >= 0.0f && value <= 1.0f);  // also false for NaN
        result.push_back(value);
    }
    return result;
}

}  // namespace

int setChunkTarget(const std::uint8_t* data, std::size_t size) {
    HostedFuzzPlugin host;
    FuzzPlugin& plugin = host.plugin;
    std::vector<std::uint8_t> chunk(data, data + size);  // the host's copy, exactly as long as it says
    const std::intptr_t accepted =
        host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(size), chunk.empty() ? nullptr : chunk.data());
    FUZZ_CHECK(accepted == 0 || accepted == 1);
    if (size < 12 || std::memcmp(data, "MPCP", 4) != 0) FUZZ_CHECK(accepted == 0 && plugin.changes == 0);
    FUZZ_CHECK(mpc::runtime(plugin).stateChanged.load() == (accepted == 1));
    slots(plugin);
    for (std::int32_t i = 0; i < plugin.parameterCount(); ++i) {
        char text[64];
        std::memset(text, 0x5a, sizeof text);
        host.dispatch(vst2::effGetParamDisplay, i, 0, text);
        FUZZ_CHECK(std::memchr(text, '\0', 32) != nullptr);
        for (std::size_t k = 32; k < sizeof text; ++k) FUZZ_CHECK(text[k] == 0x5a);
    }

    // Round trip through the plug-in's own chunk, from other values.
    void* saved = nullptr;
    const std::intptr_t savedSize = host.dispatch(vst2::effGetChunk, 0, 0, &saved);
    FUZZ_CHECK(saved != nullptr && savedSize >= 12);
    const std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(saved),
                                         static_cast<const std::uint8_t*>(saved) + savedSize);
    const std::vector<float> before = slots(plugin);
    const std::string extraBefore = plugin.extra;
    for (std::int32_t i = 0; i < plugin.parameterCount(); ++i)
        mpc::runtime(plugin).storeNormalised(i, 1.0f - before[static_cast<std::size_t>(i)]);
    plugin.extra = "changed";
    FUZZ_CHECK(host.dispatch(vst2::effSetChunk, 0, savedSize, const_cast<std::uint8_t*>(copy.data())) == 1);
    std::vector<float> after = slots(plugin);
    // The 300-character id is saved cut to 255 and cannot match any more.
    after[FuzzPlugin::kLongId] = before[FuzzPlugin::kLongId];
    // A button keeps whatever it holds now: a saved state never touches it.
    FUZZ_CHECK(after[FuzzPlugin::kFire] == 1.0f - before[FuzzPlugin::kFire]);
    after[FuzzPlugin::kFire] = before[FuzzPlugin::kFire];
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(plugin.extra == (extraBefore.empty() ? std::string("changed") : extraBefore));
    return 0;
}

}  // namespace vesk::fuzz
