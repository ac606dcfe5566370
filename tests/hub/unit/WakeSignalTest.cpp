// The worker's wake-up: a wake ends a long wait at once, a wake that comes
// before the wait is not lost, and without a wake the wait lasts its time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hub/WakeSignal.h"

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMinute = 60000000000LL;

TEST(WakeSignalTest, AWakeFromAnotherThreadEndsALongWait) {
    WakeSignal signal;
    const auto start = Clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        signal.wake();
    });
    signal.waitFor(kMinute);
    waker.join();
    // A minute's wait ended by the wake; the bound only tells the two apart.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST(WakeSignalTest, AWakeBeforeTheWaitIsNotLostAndIsTakenOnce) {
    WakeSignal signal;
    // Many wakes while nobody waits (presses during a long command): one early end.
    for (int i = 0; i < 1000; ++i) signal.wake();
    auto start = Clock::now();
    signal.waitFor(kMinute);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    // Taken: the next wait lasts its time.
    start = Clock::now();
    signal.waitFor(200000000);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
}

}  // namespace
}  // namespace vesk
