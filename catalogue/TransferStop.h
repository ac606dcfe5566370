#pragma once
// Ends the running transfers of a client from another thread at once. A
// request makes libcurl's progress callback refuse to go on, which ends a
// transfer while data flows; libcurl calls that callback only about once a
// second on a quiet line, so the request also shuts down the transfer's
// sockets, which wakes libcurl at once. Sockets are closed only under the
// same lock, so a shutdown never meets a number the system has handed out
// again. A socket stays followed from the moment libcurl opens it until
// libcurl closes it, so a connection kept open for a later transfer of the
// same handle is covered too. The pauses between tries wait on the same
// object and end as soon as a stop is requested.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "base/StopSignal.h"

namespace vesk {

// Also the stop of the installer's long loops (base/StopSignal.h).
class TransferStop : public StopSignal {
public:
    // From any thread; lasts for the life of the object.
    void request();
    bool requested() const override { return requested_.load(std::memory_order_acquire); }

    // Waits up to duration; answers at once, true, when a stop is (or was
    // already) requested, and false when the time passed without one.
    bool wait(std::chrono::milliseconds duration);
    // The same wait, which also ends as soon as ready answers true; ready is
    // asked under the stop's lock, first and again after each wake().
    // Answers true when it ended by a request or by ready.
    bool waitFor(std::chrono::milliseconds duration, const std::function<bool()>& ready);
    // Has the waits ask their ready again (from any thread).
    void wake();

    // Takes a request back, so that the next transfers run: for a stop that
    // cut a transfer short for a reason of the caller's own (not a close).
    // Only from the thread that makes the transfers, while none runs.
    void clear();

    // For the client, from libcurl's callbacks: a new socket of a transfer
    // (false when a stop was already requested: the socket is refused), and
    // the closing of one (answers what close answered).
    [[nodiscard]] bool adopt(int socket);
    int release(int socket);

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> sockets_;
};

}  // namespace vesk
