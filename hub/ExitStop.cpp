#include "hub/ExitStop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace vesk {

namespace {

// Never destroyed: the exit hook and the workers use it while exit() runs.
struct Enlisted {
    std::mutex lock;
    std::condition_variable ended;
    std::vector<ExitStop*> stops;
    bool exiting = false;  // the exit hook ran: no bind of the network library from then on
};

Enlisted& enlisted() {
    static Enlisted* const list = new Enlisted();
    return *list;
}

// How long exit() waits at most: a stopped transfer ends at libcurl's next
// look, the worker's other work at its next look at the stop.
constexpr auto kExitWait = std::chrono::seconds(2);

}  // namespace

// exit() ends the thread-locals of the thread that calls it before it runs
// any exit hook, so this runs before the TLS libraries' clean-up even where a
// worker's bind registered that clean-up after every hook of ours.
struct ExitStop::MainThreadEnd {
    ~MainThreadEnd() { ExitStop::atExit(); }
};

ExitStop::ExitStop(std::function<void()> stop, std::function<void()> join)
    : stop_(std::move(stop)), join_(std::move(join)) {
    {
        Enlisted& list = enlisted();
        std::lock_guard<std::mutex> guard(list.lock);
        list.stops.push_back(this);
    }
    // Hosts make their instances, and exit, on the process's main thread. Its
    // end outside exit() (pthread_exit) stops the workers just the same.
    if (syscall(SYS_gettid) == getpid()) {
        static thread_local MainThreadEnd end;
        (void)end;
    }
}

ExitStop::~ExitStop() { leave(); }

void ExitStop::leave() {
    Enlisted& list = enlisted();
    std::lock_guard<std::mutex> guard(list.lock);
    list.stops.erase(std::remove(list.stops.begin(), list.stops.end(), this), list.stops.end());
}

void ExitStop::workerEnded() {
    Enlisted& list = enlisted();
    std::lock_guard<std::mutex> guard(list.lock);
    ended_ = true;
    list.ended.notify_all();
}

void ExitStop::atExit() {
    Enlisted& list = enlisted();
    std::unique_lock<std::mutex> guard(list.lock);
    list.exiting = true;
    for (ExitStop* stop : list.stops)
        if (!stop->ended_) stop->stop_();
    list.ended.wait_for(guard, kExitWait, [&list] {
        return std::all_of(list.stops.begin(), list.stops.end(), [](const ExitStop* stop) { return stop->ended_; });
    });
    // An ended worker needs the list no more: joining it cannot wait for this lock.
    for (ExitStop* stop : list.stops)
        if (stop->ended_) stop->join_();
}

void ExitStop::armForWork() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&ExitStop::atExit); });
}

bool ExitStop::bindNetworkLibrary(const std::function<void()>& bind) {
    Enlisted& list = enlisted();
    // Under the lock: the exit hook waits for a bind under way to end.
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.exiting) return false;
    bind();
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&ExitStop::atExit); });
    return true;
}

}  // namespace vesk
