// MIDI output: the messages process() left in midiOut go to the host as VST
// MIDI events, in records the plug-in object owns (no allocation in the pass).
#include <algorithm>

#include "shell/ProcessPass.h"
#include "shell/PluginRuntime.h"

namespace mpc {

void sendMidiOutput(Plugin& plugin) {
    const std::int32_t count = std::clamp(plugin.midiOutCount, 0, kMidiBufferSize);
    if (count == 0 || !plugin.sendsMidi) return;
    if (plugin.effect.load(std::memory_order_acquire) == nullptr ||
        plugin.hostCallback.load(std::memory_order_acquire) == nullptr)
        return;  // left for the next pass to discard
    for (std::int32_t i = 0; i < count; ++i) {
        const MidiMessage& message = plugin.midiOut[i];
        vst2::VstMidiEvent& event = runtime(plugin).midiOutEvents[i];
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
        runtime(plugin).midiOutList.events[i] = reinterpret_cast<vst2::VstEvent*>(&event);
    }
    runtime(plugin).midiOutList.numEvents = count;
    runtime(plugin).midiOutList.reserved = 0;
    plugin.callHost(vst2::audioMasterProcessEvents, 0, 0, &runtime(plugin).midiOutList, 0.0f);
    plugin.midiOutCount = 0;
}

}  // namespace mpc
