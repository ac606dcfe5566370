/*
 * Renders a job through a processor block by block, without waiting for real time. runRender cuts
 * the input and the events into blocks, has the processor fill the outputs and passes them to the
 * sink with the CPU time spent. LocalProcessor is a processor that calls a VST 2 plug-in directly.
 * framedEvents turns times in seconds into the sorted frame positions that the block loop relies
 * on.
 */
#include "tools/host/OfflineRender.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "tools/testhost/AudioBuffers.h"

namespace vesk::host {

namespace {

// Counts the CPU time of the calling thread alone, so waiting, or work a plug-in does on other
// threads, is not included.
std::int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

std::vector<FramedMidi> framedEvents(const std::vector<TimedMidi>& events, double sampleRate) {
    std::vector<FramedMidi> framed;
    for (const TimedMidi& event : events) {
        FramedMidi message;
        // Rounded to the nearest frame, with negative times moved to 0: 0.5 s at 44100 Hz is frame
        // 22050.
        message.frame = std::max<std::int64_t>(0, std::llround(event.seconds * sampleRate));
        std::copy(event.bytes, event.bytes + 3, message.bytes);
        framed.push_back(message);
    }
    // Stable, so messages on the same frame keep their order; a note-off and a note-on for one key
    // must not change places.
    std::stable_sort(framed.begin(), framed.end(),
                     [](const FramedMidi& a, const FramedMidi& b) { return a.frame < b.frame; });
    return framed;
}

// A negative count from the plug-in is taken as none.
std::int32_t LocalProcessor::inputCount() const { return std::max(plugin_.effect()->numInputs, 0); }
std::int32_t LocalProcessor::outputCount() const { return std::max(plugin_.effect()->numOutputs, 0); }

bool LocalProcessor::process(std::int64_t start, std::int32_t frames, const std::vector<BlockEvent>& events,
                             float** inputs, float** outputs, std::int64_t& cpuNanoseconds, std::string&) {
    vst2::VstTimeInfo time{};
    time.samplePos = static_cast<double>(start);
    time.sampleRate = sampleRate_;
    time.tempo = 120.0;
    // At 48000 Hz, frame 48000 is one second in, which is position 2.0 in quarter notes.
    time.ppqPos = static_cast<double>(start) / sampleRate_ * 2.0;  // two beats a second at 120 BPM
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstTimeSigValid | vst2::kVstPpqPosValid;
    plugin_.setTimeInfo(time);
    // Cleared at the start of the next block and not after the dispatch, because a VST 2 plug-in
    // may read the events until processReplacing returns.
    list_.clear();
    for (const BlockEvent& event : events) list_.addMidi(event.delta, event.bytes[0], event.bytes[1], event.bytes[2]);
    const std::int64_t before = threadCpuNanoseconds();
    // Events go in before the audio call they belong to, and their handling counts towards the
    // measured time.
    if (!list_.empty()) plugin_.dispatch(vst2::effProcessEvents, 0, 0, list_.list());
    plugin_.processReplacing(inputs, outputs, frames);
    cpuNanoseconds = threadCpuNanoseconds() - before;
    return true;
}

// Stops at the first processor or sink that returns false, leaving `error` to whichever failed.
// job.events must be sorted by frame, as the event loop only moves forward.
bool runRender(const RenderJob& job, BlockProcessor& processor, const BlockSink& sink, std::string& error) {
    const std::int32_t block = std::max(job.blockSize, 1);
    mpc::testhost::AudioBuffers inputs(processor.inputCount(), block);
    mpc::testhost::AudioBuffers outputs(processor.outputCount(), block);
    std::vector<BlockEvent> events;
    std::size_t next = 0;
    const std::int64_t inputFrames = job.input == nullptr ? 0 : job.input->frames();
    for (std::int64_t start = 0; start < job.frames; start += block) {
        // The last block may be short: 1000 frames in blocks of 512 run as 512 and 488.
        const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(block, job.frames - start));
        for (std::int32_t c = 0; c < inputs.channelCount(); ++c) {
            float* channel = inputs.channel(c);
            // The buffers are reused, so the whole block is cleared first; past the end of the
            // input the plug-in hears silence.
            std::fill(channel, channel + block, 0.0f);
            if (job.input == nullptr || job.input->channels == 0) continue;
            // Input channels repeat when the plug-in has more: a mono file feeds both sides of a
            // stereo input.
            const std::int32_t from = c % job.input->channels;
            for (std::int32_t i = 0; i < frames && start + i < inputFrames; ++i)
                channel[i] = job.input->samples[static_cast<std::size_t>((start + i) * job.input->channels + from)];
        }
        outputs.fill(0.0f);
        events.clear();
        // `next` carries over between blocks, so each event is sent once. In a block starting at
        // 512, an event at frame 700 gets delta 188; events at or after job.frames are not sent.
        for (; next < job.events.size() && job.events[next].frame < start + frames; ++next) {
            BlockEvent event;
            event.delta = static_cast<std::int32_t>(std::max<std::int64_t>(0, job.events[next].frame - start));
            std::copy(job.events[next].bytes, job.events[next].bytes + 3, event.bytes);
            events.push_back(event);
        }
        std::int64_t cpu = 0;
        if (!processor.process(start, frames, events, inputs.pointers(), outputs.pointers(), cpu, error)) return false;
        if (!sink(outputs.pointers(), frames, start, cpu, error)) return false;
    }
    return true;
}

}  // namespace vesk::host
