#pragma once
// The host's audio thread: processReplacing block after block at the pace of
// the sample rate, with silent inputs, until stopped; MIDI messages sent to
// it reach the plug-in (effProcessEvents) in the block of their frame.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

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

    struct Midi {
        std::int64_t after = 0;  // frames from the next block's start
        std::uint8_t bytes[3] = {0, 0, 0};
    };
    void sendMidi(const std::vector<Midi>& messages);
    void dropMidi();  // forgets the messages not yet given to the plug-in
    bool midiPending();

private:
    void run(mpc::testhost::HostedPlugin& plugin, double sampleRate, std::int32_t blockSize);

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint64_t> blocks_{0};

    struct Scheduled {
        std::int64_t frame = 0;  // of the audio thread's count
        std::uint8_t bytes[3] = {0, 0, 0};
    };
    std::mutex midiLock_;
    std::vector<Scheduled> midi_;  // in frame order
    std::int64_t framesDone_ = 0;  // under midiLock_
};

}  // namespace vesk::host
