#pragma once
// The host's audio thread: processReplacing block after block at the pace of
// the sample rate, with silent inputs, until stopped.
#include <atomic>
#include <cstdint>
#include <thread>

#include "tools/testhost/HostedPlugin.h"

namespace vesk::host {

class AudioThread {
public:
    AudioThread() = default;
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void start(mpc::testhost::HostedPlugin& plugin, double sampleRate, std::int32_t blockSize);
    void stop();  // returns once no processing call is running
    bool running() const { return thread_.joinable(); }
    std::uint64_t blocksProcessed() const { return blocks_.load(std::memory_order_relaxed); }

private:
    void run(mpc::testhost::HostedPlugin& plugin, double sampleRate, std::int32_t blockSize);

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint64_t> blocks_{0};
};

}  // namespace vesk::host
