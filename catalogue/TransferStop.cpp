#include "catalogue/TransferStop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace vesk {

void TransferStop::request() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.store(true, std::memory_order_release);
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    wake_.notify_all();
}

bool TransferStop::wait(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, duration, [this] { return requested_.load(std::memory_order_acquire); });
}

bool TransferStop::adopt(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (requested_.load(std::memory_order_acquire)) return false;
    // No exception may unwind through libcurl: a socket that cannot be
    // followed is refused, which fails the transfer.
    try {
        sockets_.push_back(socket);
    } catch (...) {
        return false;
    }
    return true;
}

int TransferStop::release(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
    return ::close(socket);
}

}  // namespace vesk
