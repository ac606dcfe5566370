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

void TransferStop::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_.store(false, std::memory_order_release);
}

// Waits in slices of at most 100 ms, each on the system clock: the ARM
// builds' C++ library has no monotonic timed wait (the devices' C library
// predates pthread_cond_clockwait), and a system clock set backwards during a
// long pause would otherwise stretch the whole pause. The monotonic clock
// measures the wait, so a clock change moves one slice at most.
bool TransferStop::wait(std::chrono::milliseconds duration) {
    return waitFor(duration, [] { return false; });
}

bool TransferStop::waitFor(std::chrono::milliseconds duration, const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + duration;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (requested_.load(std::memory_order_acquire) || ready()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        const auto slice = std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(100));
        wake_.wait_until(lock, std::chrono::system_clock::now() + slice);
    }
}

void TransferStop::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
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
