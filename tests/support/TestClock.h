#pragma once
// Waiting and timing in tests and their fixtures: the monotonic clock, so a
// clock set back or forward never makes a wait end early or last for ever.
#include <time.h>

namespace vesk::test {

inline double monotonicSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline void pause(long milliseconds) {
    struct timespec delay = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

}  // namespace vesk::test
