#include "hub/VeskHub.h"
#include "hub/Messages.h"

#include <cstring>

#include "config/Settings.h"

namespace vesk {

bool isTextParameter(std::int32_t index) {
    switch (index) {
        case kInfo:
        case kStatus:
        case kRestart:
        case kHub:
        case kGuide:
        case kSummary:
        case kInfo2:
        case kCheckInfo:
        case kAccepted:
            return true;
        default:
            return false;
    }
}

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
    auto addList = [this](const char* id, const char* title, const std::vector<std::string>& entries,
                          bool displayOnly) {
        mpc::Parameter parameter = makeListParameter(id, title, entries, 0);
        parameter.automatable = false;
        parameter.displayOnly = displayOnly;
        addParameter(parameter);
    };
    auto addText = [this](const char* id, const char* title) {
        mpc::Parameter parameter = makeTextParameter(id, title);
        parameter.displayOnly = true;
        addParameter(parameter);
    };
    std::vector<std::string> pluginNames;
    for (const KnownPlugin& row : knownPlugins) pluginNames.emplace_back(row.displayName);

    addText("info", "Info");
    // The one control a host may automate (and replay from its own saved
    // values): a choice, which shows a plug-in and starts nothing.
    addParameter(makeListParameter("plugin", "Plugin", pluginNames, 0));
    addText("status", "Status");
    addButtonParameter("action", "Action", "Install");
    addButtonParameter("check", "Check", "Check");
    addButtonParameter("updateall", "Update All", "Update all");
    addText("restart", "Restart");
    addText("hub", "Hub");
    addButtonParameter("updatehub", "Update Hub", "Update");
    addButtonParameter("accept", "Accept", "Accept");
    addList("step", "Step", {"Accept", "Install", "Ready"}, true);

    mpc::Parameter progress;
    progress.kind = mpc::ParamKind::Continuous;
    progress.id = "progress";
    progress.name = "Progress";
    progress.minimum = 0.0f;
    progress.maximum = 1.0f;
    progress.defaultValue = 0.0f;
    progress.skew = 1.0f;
    progress.precision = 2;
    progress.automatable = false;
    progress.displayOnly = true;
    addParameter(progress);

    addText("guide", "Guide");
    addText("summary", "Summary");
    addList("pluginlist", "Plugin List", {"Closed", "Open"}, false);
    addText("info2", "Info 2");
    addText("checkinfo", "Check Info");
    addText("accepted", "Accepted");
    for (const KnownPlugin& row : knownPlugins)
        addList((std::string("st") + row.id).c_str(), (std::string("State ") + row.id).c_str(),
                {"To install", "Installed", "Update"}, true);
    addButtonParameter("uninstall", "Uninstall", "Uninstall");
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
    std::uint32_t bit = 0;
    switch (index) {
        case kCheck: bit = kCommandCheck; break;
        case kAction: bit = kCommandInstallSelected; break;
        case kUpdateAll: bit = kCommandInstallAll; break;
        case kUpdateHub: bit = kCommandUpdateHub; break;
        case kAccept: bit = kCommandAcceptTerms; break;
        case kUninstall: bit = kCommandUninstall; break;
        default: return;
    }
    commandMask_.fetch_or(bit, std::memory_order_acq_rel);
    // What needs no network goes before the start-up check; the others need
    // the catalogue that check is fetching, so they follow it.
    if ((bit & kServedBeforeStartUpCheck) != 0) cutStartUpCheck();
    wakeSignal_.wake();
}

bool VeskHub::getParameterText(std::int32_t index, std::string& text) { return display_.readText(index, text); }

}  // namespace vesk
