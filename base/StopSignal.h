#pragma once
// Asked by every long loop between its steps (a piece written, a file
// copied, a piece synced): whether the work is still wanted. The hub's close
// sets it from another thread, and the work then ends as any failure does,
// within one step.
namespace vesk {

class StopSignal {
public:
    virtual ~StopSignal() = default;
    virtual bool requested() const = 0;
};

// True when a stop is given and requested: the loops take a null stop as one
// that never comes.
inline bool stopRequested(const StopSignal* stop) { return stop != nullptr && stop->requested(); }

}  // namespace vesk
