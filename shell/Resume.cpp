// resume (effMainsChanged on): prepare when needed, reset, drop stale MIDI.
#include "shell/Plugin.h"

namespace mpc {

void Plugin::resume() {
    if (!prepared) {
        prepare(sampleRate, blockSize);
        prepared = true;
    }
    reset();
    midiInCount = 0;
}

}  // namespace mpc
