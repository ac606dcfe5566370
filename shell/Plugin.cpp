// mpc::Plugin: construction, destruction and the default virtual operations.
#include <cstring>

#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace mpc {

PluginRuntime::PluginRuntime() {
    // The outgoing event records are plain host records: start them zeroed.
    std::memset(midiOutEvents, 0, sizeof midiOutEvents);
    std::memset(&midiOutList, 0, sizeof midiOutList);
}

PluginRuntime& runtime(Plugin& plugin) { return *plugin.runtime_; }

Plugin::Plugin() : runtime_(new PluginRuntime()) {}

Plugin::~Plugin() = default;

void Plugin::prepare(double, std::int32_t) {}

void Plugin::turnedOn(TurnedOnBy) {}

bool Plugin::endHostNotifications(std::chrono::milliseconds limit) {
    return runtime_->hostNotifier.closeAndWait(limit);
}

bool Plugin::isTurnedOn() const { return runtime_->hostTurnedOn.load(std::memory_order_acquire); }

void Plugin::reset() {}

void Plugin::parameterChanged(std::int32_t, float) {}

void Plugin::saveExtraState(std::vector<std::uint8_t>&) {}

void Plugin::loadExtraState(const std::uint8_t*, std::uint32_t) {}

bool Plugin::getParameterText(std::int32_t, std::string&) { return false; }

}  // namespace mpc
