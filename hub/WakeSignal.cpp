#include "hub/WakeSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace vesk {

namespace {

std::int64_t now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

}  // namespace

WakeSignal::WakeSignal() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void WakeSignal::wake() noexcept {
    if (descriptor_ < 0) return;
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then a wake is pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(descriptor_, &one, sizeof one);
}

void WakeSignal::waitFor(std::int64_t nanoseconds) noexcept {
    const std::int64_t deadline = now() + nanoseconds;
    if (descriptor_ < 0) {
        timespec remaining{static_cast<time_t>(nanoseconds / 1000000000LL),
                           static_cast<long>(nanoseconds % 1000000000LL)};
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
        return;
    }
    for (;;) {
        const std::int64_t left = deadline - now();
        if (left <= 0) return;
        pollfd wait{descriptor_, POLLIN, 0};
        // Rounded up, so the wait never ends just short of its time and spins.
        const int ready = ::poll(&wait, 1, static_cast<int>((left + 999999) / 1000000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            std::uint64_t count = 0;
            // Takes every wake so far: the work behind them is looked at next.
            [[maybe_unused]] const ssize_t read = ::read(descriptor_, &count, sizeof count);
        }
        return;
    }
}

}  // namespace vesk
