// A host that serialises its calls: one lock held during every callback and
// while it calls effClose. The hub's close must not wait for a call of the
// hub into that host, which cannot end before the close has.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "hub/surface/ControlSurface.h"
#include "shell/Vst2.h"
#include "tests/hub/HubFixture.h"

namespace vesk::test {
namespace {

// The host's state lives as long as the process: a call of the hub may
// still be returning from it after the test.
std::mutex hostLock;
std::atomic<int> callsEntered{0};

std::intptr_t serialisingHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    ++callsEntered;
    const std::lock_guard<std::mutex> lock(hostLock);
    return 0;
}

class CloseDuringHostCallTest : public HubTest {};

TEST_F(CloseDuringHostCallTest, CloseNeverWaitsForAHostCallInProgress) {
    void* library = dlopen(VESK_HUB_TESTING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using EntryPoint = vst2::AEffect* (*)(vst2::HostCallback);
    const auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    vst2::AEffect* effect = entry(&serialisingHost);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);  // turned on, as hosts do
    // The hub has started and tells the host of its texts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (callsEntered.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(callsEntered.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The host takes its lock; a press makes the hub call the host, which now waits.
    std::unique_lock<std::mutex> held(hostLock);
    const int before = callsEntered.load();
    effect->setParameter(effect, kCheck, 1.0f);
    const auto waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (callsEntered.load() == before && std::chrono::steady_clock::now() < waitDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(callsEntered.load(), before) << "the hub never called the host";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // effClose with the lock still held, as the host does.
    const auto start = std::chrono::steady_clock::now();
    std::future<void> closing =
        std::async(std::launch::async, [effect] { effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f); });
    const bool closed = closing.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    held.unlock();  // lets a close that did wait end, so the test reports instead of hanging
    closing.wait();
    EXPECT_TRUE(closed) << "effClose waited " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                        << " ms";
    // The hub's call into the host returns now and ends without touching the closed hub.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace vesk::test
