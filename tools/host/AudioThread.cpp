/*
 * Drives a plug-in in real time from a thread of its own, feeding it silence and scheduled MIDI
 * block by block. Other threads queue messages by absolute frame under midiLock_; the loop takes
 * those due in its block, hands them to the plug-in and then renders. The frame count and the
 * queue outlast a stop, so messages still pending are played after the next start.
 */
#include "tools/host/AudioThread.h"

#include <algorithm>
#include <chrono>

#include "tools/testhost/AudioBuffers.h"
#include "tools/testhost/HostEventList.h"

namespace vesk::host {

void AudioThread::start(mpc::testhost::HostedPlugin& plugin, double sampleRate, std::int32_t blockSize) {
    // Assigning to a std::thread that is still joinable would end the process, so an earlier run
    // is joined first. Only then may the flag be cleared, or that run could miss its stop.
    stop();
    stopRequested_.store(false);
    // The plug-in is held by reference and must stay open until stop() has returned.
    thread_ = std::thread([this, &plugin, sampleRate, blockSize] { run(plugin, sampleRate, blockSize); });
}

void AudioThread::stop() {
    if (!thread_.joinable()) return;
    stopRequested_.store(true);
    // The flag is read once per block, so this waits for the current block and its sleep.
    thread_.join();
}

void AudioThread::sendMidi(const std::vector<Midi>& messages) {
    const std::lock_guard<std::mutex> guard(midiLock_);
    for (const Midi& message : messages) {
        Scheduled scheduled;
        // framesDone_ is the start of the next block to be prepared. With 128 frames done and
        // blocks of 64, a message 70 frames ahead gets frame 198 and plays at offset 6 of the
        // block from 192.
        scheduled.frame = framesDone_ + std::max<std::int64_t>(message.after, 0);
        std::copy(message.bytes, message.bytes + 3, scheduled.bytes);
        // upper_bound inserts behind messages of the same frame, so they keep the order they were
        // sent in.
        const auto at = std::upper_bound(midi_.begin(), midi_.end(), scheduled.frame,
                                         [](std::int64_t frame, const Scheduled& s) { return frame < s.frame; });
        midi_.insert(at, scheduled);
    }
}

void AudioThread::dropMidi() {
    const std::lock_guard<std::mutex> guard(midiLock_);
    midi_.clear();
}

bool AudioThread::midiPending() {
    const std::lock_guard<std::mutex> guard(midiLock_);
    return !midi_.empty();
}

void AudioThread::run(mpc::testhost::HostedPlugin& plugin, double sampleRate, std::int32_t blockSize) {
    using Clock = std::chrono::steady_clock;
    const vst2::AEffect* effect = plugin.effect();
    mpc::testhost::AudioBuffers inputs(effect->numInputs > 0 ? effect->numInputs : 0, blockSize);
    mpc::testhost::AudioBuffers outputs(effect->numOutputs > 0 ? effect->numOutputs : 0, blockSize);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(blockSize) / sampleRate));
    mpc::testhost::HostEventList events;
    auto next = Clock::now();
    while (!stopRequested_.load()) {
        inputs.fill(0.0f);  // a plug-in may have written into its inputs
        events.clear();
        {
            const std::lock_guard<std::mutex> guard(midiLock_);
            std::size_t taken = 0;
            // The queue is sorted by frame, so the first message beyond this block ends the
            // search.
            for (; taken < midi_.size() && midi_[taken].frame < framesDone_ + blockSize; ++taken) {
                const Scheduled& message = midi_[taken];
                events.addMidi(static_cast<std::int32_t>(std::max<std::int64_t>(message.frame - framesDone_, 0)),
                               message.bytes[0], message.bytes[1], message.bytes[2]);
            }
            midi_.erase(midi_.begin(), midi_.begin() + static_cast<std::ptrdiff_t>(taken));
            framesDone_ += blockSize;
        }
        // Called without the lock, so a slow plug-in does not hold up sendMidi. The list stays
        // unchanged until the next round, since the plug-in may still read it while processing.
        if (!events.empty()) plugin.dispatch(vst2::effProcessEvents, 0, 0, events.list());
        plugin.processReplacing(inputs.pointers(), outputs.pointers(), blockSize);
        blocks_.fetch_add(1, std::memory_order_relaxed);
        // Counted from the last deadline, not from now, so small delays in waking do not add up.
        next += period;
        const auto now = Clock::now();
        // After a stall (a debugger, a loaded machine) go on from now instead
        // of catching up with a burst of blocks.
        if (now - next > std::chrono::milliseconds(250)) next = now;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace vesk::host
