// mpc::Plugin: construction, destruction, the default hooks, and the
// plug-in's own calls to its host.
#include <cstring>

#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace mpc {

PluginRuntime::PluginRuntime(Plugin& owner) : plugin(owner) {
    // The outgoing event records are plain host records: start them zeroed.
    std::memset(midiOutEvents, 0, sizeof midiOutEvents);
    std::memset(&midiOutList, 0, sizeof midiOutList);
}

PluginRuntime& runtime(Plugin& plugin) { return *plugin.runtime_; }

const PluginRuntime& runtime(const Plugin& plugin) { return *plugin.runtime_; }

void PluginRuntime::linkHost(vst2::AEffect* record, vst2::HostCallback callback) {
    effect.store(record, std::memory_order_release);
    hostCallback.store(callback, std::memory_order_release);
}

Plugin::Plugin(const PluginIdentity& identity) : identity_(identity), runtime_(new PluginRuntime(*this)) {}

Plugin::~Plugin() = default;

double Plugin::sampleRate() const { return runtime_->sampleRate; }

std::int32_t Plugin::blockSize() const { return runtime_->blockSize; }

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

// Calls from the plug-in to its host. They go through the two links that
// the entry point publishes once the effect record is filled; until then
// (during construction) no call is made.
std::intptr_t Plugin::callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    vst2::AEffect* const record = runtime_->effect.load(std::memory_order_acquire);
    const vst2::HostCallback callback = runtime_->hostCallback.load(std::memory_order_acquire);
    if (record == nullptr || callback == nullptr) return 0;
    return callback(record, opcode, index, value, ptr, opt);
}

void Plugin::stopCallingHost() { runtime_->hostCallback.store(nullptr, std::memory_order_release); }

void Plugin::setParameterAndNotify(std::int32_t index, float plain) {
    if (!validIndex(index)) return;
    setPlainValue(index, plain);
    // The host takes the new value and asks for the display text again. The
    // call is made by the notifier's thread, in order: the caller (often the
    // worker, which the destructor waits for) never waits on the host.
    if (!runtime_->hostLinked()) return;
    runtime_->hostNotifier.post(index, normalisedValue(index));
}

bool PluginRuntime::undoHostWrite(std::int32_t index) {
    if (!plugin.validIndex(index)) return false;
    const Parameter& parameter = plugin.parameter(index);
    // Before the plug-in is turned on, the host writing a button is the host
    // restoring its own saved value, never a touch: the button stays at rest.
    const bool restoringButton = parameter.momentary && !plugin.isTurnedOn();
    if (!parameter.displayOnly && !restoringButton) return false;
    // Posted, not called: the host is inside its own call to the plug-in now.
    if (hostLinked()) hostNotifier.post(index, plugin.normalisedValue(index));
    return true;
}

}  // namespace mpc
