#include "tools/host/ScreenWatcher.h"

#include <chrono>

namespace vesk::host {

namespace {

constexpr std::chrono::milliseconds kPoll{10};
constexpr std::chrono::milliseconds kMinimumRedrawInterval{50};
// The answering host logs every call (one time request per audio block);
// the log is dropped this often so that a long run stays small.
constexpr std::chrono::seconds kForgetCallsInterval{5};

}  // namespace

void ScreenWatcher::start() {
    stop();
    stopRequested_.store(false);
    // The count is taken here, before the thread exists, and a refresh shows
    // whatever changed since the screen was last read: a notification made
    // while the thread is still starting would otherwise count as seen.
    const std::size_t seen = session_.automationCount();
    refresh();
    thread_ = std::thread([this, seen] { run(seen); });
}

void ScreenWatcher::stop() {
    if (!thread_.joinable()) return;
    stopRequested_.store(true);
    thread_.join();
}

void ScreenWatcher::refresh() {
    console_.update([this] { return session_.snapshot(); });
}

void ScreenWatcher::run(std::size_t seen) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastRedraw = Clock::now() - kMinimumRedrawInterval;
    Clock::time_point lastForget = Clock::now();
    for (;;) {
        if (Clock::now() - lastForget >= kForgetCallsInterval) {
            // A change notified before the log is dropped is shown by this
            // refresh; one notified after it counts from zero again.
            session_.forgetHostCalls();
            lastForget = Clock::now();
            seen = 0;
            lastRedraw = lastForget;
            refresh();
        }
        const bool stopping = stopRequested_.load();
        const std::size_t count = session_.automationCount();
        if (count != seen && (stopping || Clock::now() - lastRedraw >= kMinimumRedrawInterval)) {
            seen = count;
            lastRedraw = Clock::now();
            refresh();
        }
        if (stopping) return;
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace vesk::host
