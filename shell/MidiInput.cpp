// effProcessEvents: MIDI input is collected into the plug-in's fixed buffer
// until the next processing pass (or resume) consumes it.
#include <cstddef>

#include "shell/DispatcherRequests.h"
#include "shell/PluginRuntime.h"

namespace mpc {

std::uint8_t midiMessageLength(std::uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure: 2
    if (status == 0xF2) return 3;                                // song position
    if (status == 0xF1 || status == 0xF3) return 2;              // quarter frame, song select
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
    for (std::int32_t i = 0; i < count; ++i) {
        const vst2::VstEvent* event = events[i];
        if (event == nullptr || event->type != vst2::kVstMidiType) continue;  // sysex and others
        if (runtime(plugin).midiInCount >= kMidiBufferSize) break;
        const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
        MidiMessage& message = runtime(plugin).midiIn[runtime(plugin).midiInCount++];
        message.deltaFrames = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        message.data[0] = static_cast<std::uint8_t>(midi->midiData[0]);
        message.data[1] = static_cast<std::uint8_t>(midi->midiData[1]);
        message.data[2] = static_cast<std::uint8_t>(midi->midiData[2]);
        message.length = midiMessageLength(message.data[0]);
    }
    return 1;
}

}  // namespace mpc
