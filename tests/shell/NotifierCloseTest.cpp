// Closing the notifier for an exiting process: nothing more reaches the host,
// and the close waits, within its limit, for the call in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/HostNotifier.h"

namespace {

// A host whose callback holds the first notification until released.
struct HeldHost {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<int> calls{0};
};
HeldHost* heldHost = nullptr;

std::intptr_t holdingCallback(vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    if (opcode != vst2::audioMasterAutomate) return 0;
    ++heldHost->calls;
    std::unique_lock<std::mutex> guard(heldHost->lock);
    heldHost->entered = true;
    heldHost->changed.notify_all();
    heldHost->changed.wait(guard, [] { return heldHost->released; });
    return 0;
}

TEST(NotifierClose, WaitsWithinItsLimitForTheCallInProgressAndSendsNothingMore) {
    HeldHost host;
    heldHost = &host;
    vst2::AEffect record{};
    mpc::HostNotifier notifier;
    notifier.start(&record, &holdingCallback);
    notifier.post(1, 0.5f);
    notifier.post(2, 0.5f);  // queued behind the held call
    {
        std::unique_lock<std::mutex> guard(host.lock);
        ASSERT_TRUE(host.changed.wait_for(guard, std::chrono::seconds(30), [&] { return host.entered; }));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(notifier.closeAndWait(std::chrono::milliseconds(100)));  // the host still holds it
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::lock_guard<std::mutex> guard(host.lock);
        host.released = true;
        host.changed.notify_all();
    });
    EXPECT_TRUE(notifier.closeAndWait(std::chrono::seconds(30)));
    release.join();
    notifier.post(3, 0.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(host.calls.load(), 1);  // neither the queued one nor a later one went out
}

}  // namespace
