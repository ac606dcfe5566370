/*
 * The signal handlers do no more than raise one of two flags, and ordinary code polls them; the
 * sleep below tests them between short slices. The Ctrl-C flag can be lowered again, but nothing
 * lowers the SIGTERM flag, so a request to terminate outlasts every clearInterrupt.
 */
#include "tools/host/Interrupt.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vesk::host {

namespace {

std::atomic<bool> interruptFlag{false};  // Ctrl-C
std::atomic<bool> terminateFlag{false};  // SIGTERM: always the end
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onInterrupt(int signal) { (signal == SIGTERM ? terminateFlag : interruptFlag).store(true); }

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed log pipe must not kill the tool before it has closed the plug-in.
    signal(SIGPIPE, SIG_IGN);
}

bool interrupted() { return interruptFlag.load() || terminateFlag.load(); }

bool clearInterrupt() {
    interruptFlag.store(false);
    return !terminateFlag.load();
}

bool sleepUnlessInterrupted(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (interrupted()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        // Slices of at most 10 ms bound how late a raised flag is noticed: a 25 ms wait sleeps
        // about 10, 10 and 5.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(10)));
    }
}

}  // namespace vesk::host
