#pragma once
// Wakes a sleeping worker from any thread, the audio thread included.
//
// Contract:
// - wake() takes no lock, allocates nothing and never blocks: it adds to an
//   eventfd counter (one system call). It may be called from any thread,
//   any number of times, also while nobody waits.
// - waitFor(n) returns after n nanoseconds, or at once when wake() was
//   called since the last wait returned: a wake that comes between the
//   waiter's last look at its work and the wait itself is never lost.
//   Spurious early returns are allowed (a signal, a wake for work already
//   done); callers look at their work again anyway.
// - Without an eventfd (the system refused one) waitFor simply sleeps.
#include <cstdint>

namespace vesk {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void wake() noexcept;
    void waitFor(std::int64_t nanoseconds) noexcept;

private:
    int descriptor_;
};

}  // namespace vesk
