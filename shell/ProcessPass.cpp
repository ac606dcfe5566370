// processReplacing: one audio block.
#include <algorithm>

#include "shell/EffectCallbacks.h"
#include "shell/FlushToZero.h"
#include "shell/ProcessPass.h"
#include "shell/PluginRuntime.h"

namespace mpc {

namespace {

bool isInputBuffer(float* buffer, float** inputs, std::int32_t numInputs) {
    if (inputs == nullptr) return false;
    for (std::int32_t i = 0; i < numInputs; ++i)
        if (inputs[i] == buffer) return true;
    return false;
}

// Outputs start silent; a buffer the host shares with an input keeps its content.
void clearOutputs(const Plugin& plugin, float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (outputs == nullptr) return;
    for (std::int32_t i = 0; i < plugin.numOutputs; ++i) {
        float* buffer = outputs[i];
        if (buffer == nullptr || isInputBuffer(buffer, inputs, plugin.numInputs)) continue;
        std::fill(buffer, buffer + sampleFrames, 0.0f);
    }
}

}  // namespace

void processReplacingForHost(vst2::AEffect* effect, float** inputs, float** outputs, std::int32_t sampleFrames) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || sampleFrames <= 0) return;
    runProcessPass(*plugin, inputs, outputs, sampleFrames);
}

void runProcessPass(Plugin& plugin, float** inputs, float** outputs, std::int32_t sampleFrames) {
    const ScopedFlushToZero flushToZero;

    markTurnedOn(plugin, TurnedOnBy::processingPass);
    if (!runtime(plugin).prepared) {
        plugin.prepare(plugin.sampleRate, plugin.blockSize > 0 ? plugin.blockSize : sampleFrames);
        runtime(plugin).prepared = true;
    }
    if (runtime(plugin).stateChanged.exchange(false, std::memory_order_acq_rel)) plugin.reset();
    if (sampleFrames > plugin.blockSize) plugin.blockSize = sampleFrames;

    runtime(plugin).midiInCount = std::clamp(runtime(plugin).midiInCount, 0, kMidiBufferSize);
    orderMidiInput(runtime(plugin).midiIn, runtime(plugin).midiInCount, sampleFrames);

    ProcessContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = plugin.numInputs;
    context.numOutputs = plugin.numOutputs;
    context.sampleFrames = sampleFrames;
    context.events = runtime(plugin).midiIn;
    context.numEvents = runtime(plugin).midiInCount;
    context.sampleRate = plugin.sampleRate;
    readHostTime(plugin, context);

    clearOutputs(plugin, inputs, outputs, sampleFrames);

    plugin.midiOutCount = 0;
    plugin.process(context);
    runtime(plugin).midiInCount = 0;  // consumed

    sendMidiOutput(plugin);
}

void orderMidiInput(MidiMessage* messages, std::int32_t count, std::int32_t sampleFrames) {
    // Insertion sort: stable, in place, and fast on the usual nearly sorted input.
    for (std::int32_t i = 1; i < count; ++i) {
        const MidiMessage moving = messages[i];
        std::int32_t j = i;
        while (j > 0 && messages[j - 1].deltaFrames > moving.deltaFrames) {
            messages[j] = messages[j - 1];
            --j;
        }
        messages[j] = moving;
    }
    for (std::int32_t i = 0; i < count; ++i)
        if (messages[i].deltaFrames >= sampleFrames) messages[i].deltaFrames = sampleFrames - 1;
}

}  // namespace mpc
