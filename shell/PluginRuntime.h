#pragma once
// The framework's side of each plug-in object: what the entry point, the
// dispatcher and the processing pass keep between the host's calls, and the
// requests only the host makes (a program, a resume, the saved state, the
// processing pass itself). Only the framework (shell/) and tests that stand
// in for a host include this header; a plug-in's code never sees it and
// never touches it.
//
// Threads: the requests come as the dispatcher's do (the host's main
// thread), the processing pass from the audio thread; the value slots and
// the flags marked atomic are shared by every thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "shell/HostNotifier.h"
#include "shell/Plugin.h"
#include "shell/ProcessContext.h"
#include "shell/Vst2.h"

namespace mpc {

class PluginRuntime {
public:
    explicit PluginRuntime(Plugin& plugin);
    PluginRuntime(const PluginRuntime&) = delete;
    PluginRuntime& operator=(const PluginRuntime&) = delete;

    // The requests (host's main thread).
    // effSetProgram: a program's values are taken and the next pass resets;
    // a number naming no program does nothing.
    void setProgram(std::int32_t program);
    // effMainsChanged on: the first turns the instance on; prepare when
    // needed, reset, drop stale MIDI.
    void resume();
    // effGetChunk: the saved state, ours until the next request.
    const std::vector<std::uint8_t>& getChunk();
    // effSetChunk: false for bytes that are no saved state, which change nothing.
    [[nodiscard]] bool setChunk(const void* data, std::size_t size);

    // processReplacing: one audio block (the audio thread).
    void processPass(float** inputs, float** outputs, std::int32_t sampleFrames);

    // At a resume and at the start of a processing pass: the first of them
    // marks the instance turned on and calls the plug-in's turnedOn(), once.
    void markTurnedOn(TurnedOnBy by);
    // Stores a normalised value (clamped; a NaN or an invalid index is
    // ignored) without telling the plug-in. Any thread.
    void storeNormalised(std::int32_t index, float normalised);
    // Stores a value the host gave and tells the plug-in (parameterChanged)
    // the plain value it maps to. Any host thread.
    void takeValue(std::int32_t index, float normalised);
    // For a write from the host (setParameter, effString2Parameter): true when
    // the parameter is display-only, or a button while the plug-in is not turned
    // on yet (a host restoring its session, see Plugin.h), after telling the
    // host its value again, so that the host's view follows the plug-in's; the
    // write is then not taken.
    [[nodiscard]] bool undoHostWrite(std::int32_t index);
    // Both links to the host, published by the entry point once the record
    // is filled (the plug-in's own threads may read them at once).
    void linkHost(vst2::AEffect* record, vst2::HostCallback callback);
    // Whether both links are there (and the host has not been let go).
    bool hostLinked() const {
        return effect.load(std::memory_order_acquire) != nullptr &&
               hostCallback.load(std::memory_order_acquire) != nullptr;
    }

    Plugin& plugin;

    // Links to the host; the plug-in's stopCallingHost clears the callback.
    std::atomic<vst2::AEffect*> effect{nullptr};
    std::atomic<vst2::HostCallback> hostCallback{nullptr};
    // Carries setParameterAndNotify's calls to the host, so that no thread of
    // the plug-in ever waits inside the host (see HostNotifier.h).
    HostNotifier hostNotifier;
    // One slot per parameter, relaxed atomics: host threads, the audio thread
    // and a plug-in's own threads use them without a lock. A deque never
    // moves existing elements on growth, so a slot's address stays valid
    // while other threads read earlier slots.
    std::deque<std::atomic<float>> values;

    // The host's audio settings (effSetSampleRate, effSetBlockSize).
    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;
    // The program last set (effGetProgram).
    std::int32_t currentProgram = 0;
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
    // MIDI that process() sends (sendMidi): handed to the host after the pass.
    MidiMessage midiOut[kMidiBufferSize];
    std::int32_t midiOutCount = 0;
    // The host records that carry midiOut to the host.
    vst2::VstMidiEvent midiOutEvents[kMidiBufferSize];
    struct OutgoingEvents {
        std::int32_t numEvents;
        std::intptr_t reserved;
        vst2::VstEvent* events[kMidiBufferSize];
    } midiOutList;
};

// The framework's side of a plug-in object.
PluginRuntime& runtime(Plugin& plugin);
const PluginRuntime& runtime(const Plugin& plugin);

}  // namespace mpc
