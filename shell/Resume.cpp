// resume (effMainsChanged on): the first turns the instance on; prepare when
// needed, reset, drop stale MIDI.
#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace mpc {

void markTurnedOn(Plugin& plugin, TurnedOnBy by) {
    // The main thread's resume and the audio thread's pass may race: one of them calls the hook.
    if (runtime(plugin).hostTurnedOn.load(std::memory_order_acquire)) return;
    if (!runtime(plugin).hostTurnedOn.exchange(true, std::memory_order_acq_rel)) plugin.turnedOn(by);
}

void Plugin::resume() {
    markTurnedOn(*this, TurnedOnBy::resume);
    if (!runtime(*this).prepared) {
        prepare(sampleRate, blockSize);
        runtime(*this).prepared = true;
    }
    reset();
    runtime(*this).midiInCount = 0;
}

}  // namespace mpc
