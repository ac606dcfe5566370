#pragma once
// The framework's own state behind each plug-in object: what the entry
// point, the dispatcher and the processing pass keep between the host's
// calls. Only the framework (shell/) and its tests include this header; a
// plug-in's code never sees it and never touches it.
#include <atomic>
#include <cstdint>
#include <vector>

#include "shell/HostNotifier.h"
#include "shell/Plugin.h"
#include "shell/ProcessContext.h"
#include "shell/Vst2.h"

namespace mpc {

struct PluginRuntime {
    PluginRuntime();

    // Carries setParameterAndNotify's calls to the host, so that no thread of
    // the plug-in ever waits inside the host (see HostNotifier.h).
    HostNotifier hostNotifier;
    // prepare() ran since the last suspend (dispatcher, processing pass).
    bool prepared = false;
    // The host turned the instance on once (a resume or a processing pass); never goes back.
    std::atomic<bool> hostTurnedOn{false};
    // A program or saved state was taken: the next processing pass resets.
    std::atomic<bool> stateChanged{false};
    // The saved-state chunk last handed to the host; it stays ours until the next request.
    std::vector<std::uint8_t> chunkBuffer;

    // MIDI from the host, gathered by effProcessEvents for the next pass.
    MidiMessage midiIn[kMidiBufferSize];
    std::int32_t midiInCount = 0;
    // The host records that carry midiOut to the host.
    vst2::VstMidiEvent midiOutEvents[kMidiBufferSize];
    struct OutgoingEvents {
        std::int32_t numEvents;
        std::intptr_t reserved;
        vst2::VstEvent* events[kMidiBufferSize];
    } midiOutList;
};

// The framework's state of a plug-in object.
PluginRuntime& runtime(Plugin& plugin);

// At a resume and at the start of a processing pass: the first of them
// marks the instance turned on and calls the plug-in's turnedOn(), once.
void markTurnedOn(Plugin& plugin, TurnedOnBy by);

// For a write from the host (setParameter, effString2Parameter): true when
// the parameter is display-only, or a button while the plug-in is not turned
// on yet (a host restoring its session, see Plugin.h), after telling the
// host its value again, so that the host's view follows the plug-in's; the
// write is then not taken.
bool undoHostWrite(Plugin& plugin, std::int32_t index);

}  // namespace mpc
