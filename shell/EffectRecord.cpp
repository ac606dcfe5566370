// The effect record as the host sees it.
#include "shell/EffectCallbacks.h"

namespace mpc {

// Copies the plug-in's counts, delay and version once, before the entry point publishes the host
// links. Parameters or programs added later do not change the record through this function.
void fillEffectRecord(vst2::AEffect& record, Plugin& plugin) {
    record.magic = vst2::kEffectMagic;
    record.dispatcher = &dispatchEffect;
    record.process = nullptr;  // only the replacing call is offered
    record.setParameter = &setParameterFromHost;
    record.getParameter = &getParameterForHost;
    // A plug-in without programs still reports one, so the host never sees a count of 0.
    record.numPrograms = plugin.programs.empty() ? 1 : static_cast<std::int32_t>(plugin.programs.size());
    record.numParams = plugin.parameterCount();
    record.numInputs = plugin.numInputs;
    record.numOutputs = plugin.numOutputs;
    record.flags = vst2::effFlagsCanReplacing | vst2::effFlagsProgramChunks;
    if (plugin.isSynth) record.flags |= vst2::effFlagsIsSynth;
    record.resvd1 = 0;
    record.resvd2 = 0;
    record.initialDelay = plugin.initialDelay;
    record.realQualities = 0;
    record.offQualities = 0;
    record.ioRatio = 1.0f;
    // pluginOf reads this link on every host call, and closeEffect clears it before the plug-in is
    // deleted.
    record.object = &plugin;
    record.user = nullptr;
    record.uniqueID = plugin.uniqueId;
    record.version = plugin.version;
    record.processReplacing = &processReplacingForHost;
    record.processDoubleReplacing = nullptr;
}

}  // namespace mpc
