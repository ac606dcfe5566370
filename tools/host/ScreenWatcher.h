#pragma once
// The UI thread: notices the plug-in's audioMasterAutomate calls (from any of
// its threads) and shows the changes, at most every 50 ms, so a burst of
// notifications costs one redraw.
#include <atomic>
#include <cstddef>
#include <thread>

#include "tools/host/Console.h"
#include "tools/host/HostSession.h"

namespace vesk::host {

class ScreenWatcher {
public:
    ScreenWatcher(HostSession& session, Console& console) : session_(session), console_(console) {}
    ~ScreenWatcher() { stop(); }
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;

    void start();
    void stop();  // shows what is still pending, then ends the thread

    // Shows the changes now, from the calling thread.
    void refresh();

private:
    void run(std::size_t seen);  // seen: the notifications already shown

    HostSession& session_;
    Console& console_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace vesk::host
