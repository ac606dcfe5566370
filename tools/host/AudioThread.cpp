#include "tools/host/AudioThread.h"

#include <chrono>

#include "tools/testhost/AudioBuffers.h"

namespace vesk::host {

void AudioThread::start(mpc::testhost::HostedPlugin& plugin, double sampleRate, std::int32_t blockSize) {
    stop();
    stopRequested_.store(false);
    thread_ = std::thread([this, &plugin, sampleRate, blockSize] { run(plugin, sampleRate, blockSize); });
}

void AudioThread::stop() {
    if (!thread_.joinable()) return;
    stopRequested_.store(true);
    thread_.join();
}

void AudioThread::run(mpc::testhost::HostedPlugin& plugin, double sampleRate, std::int32_t blockSize) {
    using Clock = std::chrono::steady_clock;
    const vst2::AEffect* effect = plugin.effect();
    mpc::testhost::AudioBuffers inputs(effect->numInputs > 0 ? effect->numInputs : 0, blockSize);
    mpc::testhost::AudioBuffers outputs(effect->numOutputs > 0 ? effect->numOutputs : 0, blockSize);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(blockSize) / sampleRate));
    auto next = Clock::now();
    while (!stopRequested_.load()) {
        inputs.fill(0.0f);  // a plug-in may have written into its inputs
        plugin.processReplacing(inputs.pointers(), outputs.pointers(), blockSize);
        blocks_.fetch_add(1, std::memory_order_relaxed);
        next += period;
        const auto now = Clock::now();
        // After a stall (a debugger, a loaded machine) go on from now instead
        // of catching up with a burst of blocks.
        if (now - next > std::chrono::milliseconds(250)) next = now;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace vesk::host
