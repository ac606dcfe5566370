#pragma once
// Ends the running transfers of a client from another thread at once. A
// request makes libcurl's progress callback refuse to go on, which ends a
// transfer while data flows; libcurl calls that callback only about once a
// second on a quiet line, so the request also shuts down the transfer's
// sockets, which wakes libcurl at once. Sockets are closed only under the
// same lock, so a shutdown never meets a number the system has handed out
// again.
#include <atomic>
#include <mutex>
#include <vector>

namespace vesk {

class TransferStop {
public:
    // From any thread; lasts for the life of the object.
    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }

    // For the client, from libcurl's callbacks: a new socket of a transfer
    // (false when a stop was already requested: the socket is refused), and
    // the closing of one (answers what close answered).
    bool adopt(int socket);
    int release(int socket);

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::vector<int> sockets_;
};

}  // namespace vesk
