// The processing pass and what feeds it: turning on and resuming, the
// host's time, MIDI in and out.
#include <algorithm>
#include <cstddef>

#include "shell/DispatcherRequests.h"
#include "shell/EffectCallbacks.h"
#include "shell/FlushToZero.h"
#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"
#include "shell/ProcessPass.h"

namespace mpc {

// processReplacing: one audio block.
namespace {

// Compares the pointers only, so a match means the very same start address.
bool isInputBuffer(float* buffer, float** inputs, std::int32_t numInputs) {
    if (inputs == nullptr) return false;
    for (std::int32_t i = 0; i < numInputs; ++i)
        if (inputs[i] == buffer) return true;
    return false;
}

// Outputs start silent; a buffer the host shares with an input keeps its content.
void clearOutputs(const Plugin& plugin, float** inputs, float** outputs, std::int32_t sampleFrames) {
    if (outputs == nullptr) return;
    for (std::int32_t i = 0; i < plugin.identity().numOutputs; ++i) {
        float* buffer = outputs[i];
        if (buffer == nullptr || isInputBuffer(buffer, inputs, plugin.identity().numInputs)) continue;
        std::fill(buffer, buffer + sampleFrames, 0.0f);
    }
}

}  // namespace

void processReplacingForHost(vst2::AEffect* effect, float** inputs, float** outputs, std::int32_t sampleFrames) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || sampleFrames <= 0) return;
    runtime(*plugin).processPass(inputs, outputs, sampleFrames);
}

void PluginRuntime::processPass(float** inputs, float** outputs, std::int32_t sampleFrames) {
    const ScopedFlushToZero flushToZero;

    markTurnedOn(TurnedOnBy::processingPass);
    if (!prepared) {
        plugin.prepare(sampleRate, blockSize > 0 ? blockSize : sampleFrames);
        prepared = true;
    }
    if (stateChanged.exchange(false, std::memory_order_acq_rel)) plugin.reset();
    if (sampleFrames > blockSize) blockSize = sampleFrames;

    midiInCount = std::clamp(midiInCount, 0, kMidiBufferSize);
    orderMidiInput(midiIn, midiInCount, sampleFrames);

    ProcessContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = plugin.identity().numInputs;
    context.numOutputs = plugin.identity().numOutputs;
    context.sampleFrames = sampleFrames;
    context.events = midiIn;
    context.numEvents = midiInCount;
    context.sampleRate = sampleRate;
    readHostTime(plugin, context);

    clearOutputs(plugin, inputs, outputs, sampleFrames);

    midiOutCount = 0;
    plugin.process(context);
    midiInCount = 0;  // consumed

    sendMidiOutput(plugin);
}

bool Plugin::sendMidi(const MidiMessage& message) {
    PluginRuntime& state = *runtime_;
    if (state.midiOutCount < 0 || state.midiOutCount >= kMidiBufferSize) return false;
    state.midiOut[state.midiOutCount++] = message;
    return true;
}

void orderMidiInput(MidiMessage* messages, std::int32_t count, std::int32_t sampleFrames) {
    // Insertion sort: stable, in place, and fast on the usual nearly sorted input.
    for (std::int32_t i = 1; i < count; ++i) {
        const MidiMessage moving = messages[i];
        std::int32_t j = i;
        // The strict comparison keeps messages with equal offsets in arrival order, such as a
        // note-off followed by a note-on.
        while (j > 0 && messages[j - 1].deltaFrames > moving.deltaFrames) {
            messages[j] = messages[j - 1];
            --j;
        }
        messages[j] = moving;
    }
    // Capping after the sort cannot disturb the order. In a block of 512, offsets 700, 5, 600 are
    // sorted to 5, 600, 700 and become 5, 511, 511.
    for (std::int32_t i = 0; i < count; ++i)
        if (messages[i].deltaFrames >= sampleFrames) messages[i].deltaFrames = sampleFrames - 1;
}

// resume (effMainsChanged on): the first turns the instance on; prepare when
// needed, reset, drop stale MIDI.
void PluginRuntime::markTurnedOn(TurnedOnBy by) {
    // The main thread's resume and the audio thread's pass may race: one of them calls the hook.
    if (hostTurnedOn.load(std::memory_order_acquire)) return;
    if (!hostTurnedOn.exchange(true, std::memory_order_acq_rel)) plugin.turnedOn(by);
}

void PluginRuntime::resume() {
    markTurnedOn(TurnedOnBy::resume);
    if (!prepared) {
        plugin.prepare(sampleRate, blockSize);
        prepared = true;
    }
    plugin.reset();
    midiInCount = 0;
}

// Time information for the processing context: each group of fields is taken
// only when the host marks it valid; otherwise the defaults stay.
namespace {

constexpr std::intptr_t kWantedTimeFields = vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid |
                                            vst2::kVstCyclePosValid | vst2::kVstTimeSigValid;  // 0x3e00

}  // namespace

void readHostTime(Plugin& plugin, ProcessContext& context) {
    if (!plugin.identity().readsHostTime) return;  // a call to the host on every block, for nothing
    const auto* time = reinterpret_cast<const vst2::VstTimeInfo*>(
        plugin.callHost(vst2::audioMasterGetTime, 0, kWantedTimeFields, nullptr, 0.0f));
    if (time == nullptr) return;
    const std::int32_t flags = time->flags;
    context.timeValid = true;
    context.samplePosition = time->samplePos;
    context.playing = (flags & vst2::kVstTransportPlaying) != 0;
    context.recording = (flags & vst2::kVstTransportRecording) != 0;
    context.cycleActive = (flags & vst2::kVstTransportCycleActive) != 0;
    context.tempoValid = (flags & vst2::kVstTempoValid) != 0;
    context.ppqValid = (flags & vst2::kVstPpqPosValid) != 0;
    if (context.tempoValid) context.tempo = time->tempo;
    if (context.ppqValid) context.ppqPosition = time->ppqPos;
    if ((flags & vst2::kVstBarsValid) != 0) context.barStartPosition = time->barStartPos;
    if ((flags & vst2::kVstCyclePosValid) != 0) {
        context.cycleStart = time->cycleStartPos;
        context.cycleEnd = time->cycleEndPos;
    }
    if ((flags & vst2::kVstTimeSigValid) != 0) {
        context.timeSigNumerator = time->timeSigNumerator;
        context.timeSigDenominator = time->timeSigDenominator;
    }
}

// effProcessEvents: MIDI input is collected into the plug-in's fixed buffer
// until the next processing pass (or resume) consumes it.
std::uint8_t midiMessageLength(std::uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure: 2
    if (status == 0xF2) return 3;                               // song position
    if (status == 0xF1 || status == 0xF3) return 2;             // quarter frame, song select
    return 1;
}

std::intptr_t collectMidiEvents(Plugin& plugin, const void* eventList) {
    if (eventList == nullptr) return 1;
    const auto* list = static_cast<const vst2::VstEvents*>(eventList);
    const std::int32_t count = list->numEvents;
    if (count < 1) return 1;
    // The host's pointer array is as long as numEvents says, whatever the
    // header declares.
    const auto* events = reinterpret_cast<vst2::VstEvent* const*>(static_cast<const char*>(eventList) +
                                                                  offsetof(vst2::VstEvents, events));
    PluginRuntime& state = runtime(plugin);
    for (std::int32_t i = 0; i < count; ++i) {
        const vst2::VstEvent* event = events[i];
        if (event == nullptr || event->type != vst2::kVstMidiType) continue;  // sysex and others
        if (state.midiInCount >= kMidiBufferSize) break;
        const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
        MidiMessage& message = state.midiIn[state.midiInCount++];
        message.deltaFrames = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        message.data[0] = static_cast<std::uint8_t>(midi->midiData[0]);
        message.data[1] = static_cast<std::uint8_t>(midi->midiData[1]);
        message.data[2] = static_cast<std::uint8_t>(midi->midiData[2]);
        message.length = midiMessageLength(message.data[0]);
    }
    return 1;
}

// MIDI output: the messages process() sent go to the host as VST MIDI
// events, in records the runtime owns (no allocation in the pass).
void sendMidiOutput(Plugin& plugin) {
    PluginRuntime& state = runtime(plugin);
    const std::int32_t count = std::clamp(state.midiOutCount, 0, kMidiBufferSize);
    if (count == 0 || !plugin.identity().sendsMidi) return;
    if (!state.hostLinked()) return;  // left for the next pass to discard
    for (std::int32_t i = 0; i < count; ++i) {
        const MidiMessage& message = state.midiOut[i];
        vst2::VstMidiEvent& event = state.midiOutEvents[i];
        event.type = vst2::kVstMidiType;
        event.byteSize = static_cast<std::int32_t>(sizeof(vst2::VstMidiEvent));
        event.deltaFrames = message.deltaFrames;
        event.flags = 0;
        event.noteLength = 0;
        event.noteOffset = 0;
        event.midiData[0] = static_cast<char>(message.data[0]);
        event.midiData[1] = static_cast<char>(message.data[1]);
        event.midiData[2] = static_cast<char>(message.data[2]);
        event.midiData[3] = 0;
        event.detune = 0;
        event.noteOffVelocity = 0;
        event.reserved1 = 0;
        event.reserved2 = 0;
        state.midiOutList.events[i] = reinterpret_cast<vst2::VstEvent*>(&event);
    }
    state.midiOutList.numEvents = count;
    state.midiOutList.reserved = 0;
    plugin.callHost(vst2::audioMasterProcessEvents, 0, 0, &state.midiOutList, 0.0f);
    state.midiOutCount = 0;
}

}  // namespace mpc
