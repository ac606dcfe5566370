#pragma once
// What tests and benchmarks that build a hub into their own program may touch
// of it, and nothing more: its display (to store and read texts, and to move
// the progress window), its log, its presets backup and the
// command bits, raised as a touch of a button raises them. The plug-in itself
// keeps everything else private.
#include <cstdint>

#include "hub/VeskHub.h"

namespace vesk {

class HubTestView {
public:
    explicit HubTestView(VeskHub& hub) : hub_(hub) {}
    // Thread contracts as in HubDisplay.h, HubLog.h and PresetsBackup.h: a
    // backup is the worker's, so a test makes one only while no command runs.
    HubDisplay& display() { return hub_.display_; }
    const HubLog& log() { return hub_.log_; }
    const PresetsBackup& presets() { return hub_.presets_; }
    // Raises command bits and wakes the worker, as parameterChanged does.
    void raise(std::uint32_t commands) {
        hub_.commandMask_.fetch_or(commands, std::memory_order_acq_rel);
        hub_.wakeSignal_.wake();
    }

private:
    VeskHub& hub_;
};

}  // namespace vesk
