// resume (effMainsChanged on): prepare when needed, reset, drop stale MIDI.
#include "shell/Plugin.h"
#include "shell/PluginRuntime.h"

namespace mpc {

void Plugin::resume() {
    if (!runtime(*this).prepared) {
        prepare(sampleRate, blockSize);
        runtime(*this).prepared = true;
    }
    reset();
    runtime(*this).midiInCount = 0;
}

}  // namespace mpc
