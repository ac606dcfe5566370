#include "hub/VeskHub.h"
#include "hub/Messages.h"

#include <cstring>

#include "config/Settings.h"

namespace vesk {

namespace {

mpc::PluginIdentity hubIdentity() {
    mpc::PluginIdentity identity;
    identity.name = "Vesk Hub";
    identity.vendor = "Studio Vesk";
    identity.uniqueId = vst2::fourCharacters('V', 'K', 'h', 'b');
    identity.version = hubVstVersion;
    identity.isSynth = true;
    identity.numInputs = 0;
    identity.numOutputs = 2;
    identity.readsHostTime = false;  // silent: the host's transport means nothing to the hub
    return identity;
}

}  // namespace

VeskHub::VeskHub() : mpc::Plugin(hubIdentity()), catalogue_(caBundlePath()) {
    declareParameters();
    display_.setText(kInfo, messages::starting);
    // The worker waits for the host to turn the hub on before it does anything.
    worker_ = std::thread([this] { runWorker(); });
}

// Closing waits for no transfer: the running one is stopped and cleans up
// like any failed one. From here on the host hears nothing more from the
// worker: a host that serialises its calls would otherwise wait for effClose
// while effClose waits for the worker's call.
VeskHub::~VeskHub() {
    stopCallingHost();
    requestStop();
    joinWorker();
    // Before the members the exit hook would use go.
    exitStop_.leave();
}

void VeskHub::joinWorker() {
    std::lock_guard<std::mutex> lock(joinLock_);
    if (worker_.joinable()) worker_.join();
}

void VeskHub::requestStop() {
    stopRequested_.store(true, std::memory_order_release);
    wakeSignal_.wake();
    catalogue_.transferStop().request();
}

void VeskHub::turnedOn(mpc::TurnedOnBy by) {
    if (by == mpc::TurnedOnBy::resume) catalogue_.bindNetworkLibrary();
    wakeSignal_.wake();
}

void VeskHub::declareParameters() {
    // What the hub shows (texts, states, the guide step, the progress bar) is
    // the hub's alone: a host's write to it is undone at once.
    auto addList = [this](const std::string& id, const std::string& title, const std::vector<std::string>& entries,
                          const SurfaceRow& row) {
        mpc::Parameter parameter = makeListParameter(id, title, entries, 0);
        parameter.automatable = row.automatable;
        parameter.displayOnly = row.displayOnly;
        addParameter(parameter);
    };
    auto addText = [this](const char* id, const char* title) {
        mpc::Parameter parameter = makeTextParameter(id, title);
        parameter.displayOnly = true;
        addParameter(parameter);
    };
    std::vector<std::string> pluginNames;
    for (const KnownPlugin& row : knownPlugins) pluginNames.emplace_back(row.displayName);
    const auto entriesOf = [](const SurfaceRow& row) {
        std::vector<std::string> entries;
        for (const char* entry : row.entries)
            if (entry != nullptr) entries.emplace_back(entry);
        return entries;
    };

    for (const SurfaceRow& row : kSurfaceRows) {
        switch (row.kind) {
            case SurfaceKind::text: addText(row.id, row.name); break;
            case SurfaceKind::button: addButtonParameter(row.id, row.name, row.label); break;
            case SurfaceKind::list:
                // The "plugin" list, the one control a host may automate (and
                // replay from its own saved values): a choice, which shows a
                // plug-in and starts nothing.
                addList(row.id, row.name, row.index == kPlugin ? pluginNames : entriesOf(row), row);
                break;
            case SurfaceKind::progress: {
                mpc::Parameter progress;
                progress.kind = mpc::ParamKind::Continuous;
                progress.id = row.id;
                progress.name = row.name;
                progress.minimum = 0.0f;
                progress.maximum = 1.0f;
                progress.defaultValue = 0.0f;
                progress.skew = 1.0f;
                progress.precision = 2;
                progress.automatable = false;
                progress.displayOnly = true;
                addParameter(progress);
                break;
            }
            case SurfaceKind::state:
                for (const KnownPlugin& plugin : knownPlugins)
                    addList(std::string(row.id) + plugin.id, std::string(row.name) + plugin.id, entriesOf(row), row);
                break;
        }
    }
}

// The framework has already cleared every output that is not also an input;
// clearing those twice would double the cost of the pass, so only outputs the
// host shares with an input are left to fill here.
void VeskHub::process(const mpc::ProcessContext& context) {
    if (context.outputs == nullptr) return;
    for (std::int32_t channel = 0; channel < context.numOutputs; ++channel) {
        float* output = context.outputs[channel];
        if (output == nullptr) continue;
        bool sharedWithInput = false;
        // If input 0 and output 0 are one buffer and output 1 has its own, only output 0 is
        // cleared here. Without inputs nothing is shared.
        if (context.inputs != nullptr)
            for (std::int32_t input = 0; input < context.numInputs; ++input)
                sharedWithInput = sharedWithInput || context.inputs[input] == output;
        if (sharedWithInput) std::memset(output, 0, sizeof(float) * static_cast<std::size_t>(context.sampleFrames));
    }
}

void VeskHub::parameterChanged(std::int32_t index, float plain) {
    if (index == kPlugin) {
        selectionChanged_.store(true, std::memory_order_release);
        closeListRequested_.store(true, std::memory_order_release);
        wakeSignal_.wake();
        return;
    }
    if (plain < 0.5f) return;
    const std::uint32_t bit = commandOfParameter(index);
    if (bit == 0) return;
    commandMask_.fetch_or(bit, std::memory_order_acq_rel);
    // What needs no network goes before the start-up check; the others need
    // the catalogue that check is fetching, so they follow it.
    if ((bit & kServedBeforeStartUpCheck) != 0) cutStartUpCheck();
    wakeSignal_.wake();
}

bool VeskHub::getParameterText(std::int32_t index, std::string& text) { return display_.readText(index, text); }

}  // namespace vesk
