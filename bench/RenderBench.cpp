// Render speed in blocks per second: vesk-host's offline render (the
// render command's loop: MIDI messages per block, the time record, CPU time
// per block, the report and a WAV file through libsndfile) against the same
// plug-in alone in a bare host loop (bench/BareHost: the same messages and
// processReplacing, nothing else). Debian's DPF plug-ins: Kars from MIDI,
// MVerb from audio, 10 s at 48 kHz in blocks of 64 and 512.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/BareHost.h"
#include "bench/BenchSupport.h"
#include "tools/host/MediaFiles.h"
#include "tools/host/OfflineRender.h"
#include "tools/host/RenderReport.h"
#include "tools/testhost/AudioBuffers.h"
#include "tools/testhost/HostEventList.h"
#include "tools/testhost/HostedPlugin.h"

namespace {

// Both benchmarks and both signal sources take their length from these two values: 10 s at 48 kHz
// is 480000 frames, so one iteration covers 7500 blocks of 64, or 938 blocks of 512 with only 256
// frames in the last.
constexpr double kRate = 48000.0;
constexpr double kSeconds = 10.0;
const std::string kFolder = "/usr/lib/vst/";

// Notes start every 0.25 s (12000 frames) and end 9600 frames later, before the next begins, so
// the events come out in frame order without sorting. bareHostLoop's cursor needs that order. The
// last note ends at frame 477600, inside the 480000 rendered.
std::vector<vesk::host::FramedMidi> melody() {
    std::vector<vesk::host::FramedMidi> events;
    for (int i = 0; i < 40; ++i) {
        vesk::host::FramedMidi on;
        on.frame = static_cast<std::int64_t>(i * 0.25 * kRate);
        on.bytes[0] = 0x90;
        // Steps of 7 wrapped at 24 keep the notes within 48 to 71: 48, 55, 62, 69, then 48 + 28 %
        // 24 = 52. As 7 and 24 share no factor, 24 notes pass before one repeats.
        on.bytes[1] = static_cast<std::uint8_t>(48 + (i * 7) % 24);
        on.bytes[2] = 100;
        vesk::host::FramedMidi off = on;
        off.frame += static_cast<std::int64_t>(0.2 * kRate);
        off.bytes[0] = 0x80;
        events.push_back(on);
        events.push_back(off);
    }
    return events;
}

// A 220 Hz sine at half of full scale, interleaved with the same value left and right: frame i
// sits at samples 2i and 2i + 1.
vesk::host::AudioData tone() {
    vesk::host::AudioData audio;
    audio.sampleRate = kRate;
    audio.channels = 2;
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    audio.samples.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        audio.samples[2 * i] = audio.samples[2 * i + 1] =
            static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / kRate));
    return audio;
}

struct Case {
    std::string plugin;
    bool fromMidi;
};

Case caseOf(const benchmark::State& state) {
    return state.range(0) == 0 ? Case{"Kars-vst.so", true} : Case{"MVerb-vst.so", false};
}

// As vesk-host turns a plug-in on for a render.
template <typename Host>
void turnOn(Host& host, std::int32_t block) {
    // Rate and block size are set before effMainsChanged switches processing on. The host type is
    // a template parameter, so both benchmarks send the same sequence.
    host.dispatch(vst2::effOpen);
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    host.dispatch(vst2::effSetBlockSize, 0, block);
    host.dispatch(vst2::effMainsChanged, 0, 1);
}

// Opening the plug-in and making its input stay outside the timed loop. The processor, report and
// WAV writer are made anew in each iteration, so their cost counts, including opening and closing
// the file.
void veskHostRender(benchmark::State& state) {
    const Case c = caseOf(state);
    const auto block = static_cast<std::int32_t>(state.range(1));
    mpc::testhost::HostedPlugin plugin;
    mpc::testhost::OpenOptions options;
    options.oldEntryPoint = true;
    options.recordHostCalls = false;
    // The plug-in is switched on by turnOn() below instead, as in the bare host.
    options.turnOn = false;
    std::string error;
    if (!plugin.open(kFolder + c.plugin, options, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    turnOn(plugin, block);
    const vesk::host::AudioData audio = tone();
    vesk::host::RenderJob job;
    job.sampleRate = kRate;
    job.blockSize = block;
    job.frames = static_cast<std::int64_t>(kSeconds * kRate);
    if (c.fromMidi) job.events = melody();
    // The job holds only a pointer, so audio must outlive every render in the loop.
    if (!c.fromMidi) job.input = &audio;
    bench::TempFolder folder("vesk-bench-render");
    std::int64_t blocks = 0;
    for (auto _ : state) {
        vesk::host::LocalProcessor processor(plugin, kRate);
        vesk::host::RenderReport report(processor.outputCount(), kRate, block);
        vesk::host::AudioWriter writer;
        if (!writer.open(folder.file("out.wav"), kRate, processor.outputCount(), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Declared outside the callback so that its storage is reused from block to block.
        std::vector<float> interleaved;
        const std::int32_t channels = processor.outputCount();
        const bool ok = vesk::host::runRender(
            job, processor,
            [&](float* const* outputs, std::int32_t frames, std::int64_t start, std::int64_t cpu,
                std::string& failure) {
                report.addBlock(outputs, frames, start, cpu);
                // Sized by the frames of this block, since the last one can be shorter. The
                // plug-in's separate channels are then woven together: with two channels, frame 1
                // of channel 0 goes to index 2.
                interleaved.resize(static_cast<std::size_t>(frames * channels));
                for (std::int32_t i = 0; i < frames; ++i)
                    for (std::int32_t k = 0; k < channels; ++k)
                        interleaved[static_cast<std::size_t>(i * channels + k)] = outputs[k][i];
                return writer.write(interleaved.data(), frames, failure);
            },
            error);
        // A failed render skips close(), so error keeps the render's own message.
        if (!ok || !writer.close(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        blocks += report.blocks();
    }
    // kIsRate divides the blocks of all iterations by the elapsed time, which is wall-clock time
    // because of UseRealTime below.
    state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
    plugin.close();
}

void bareHostLoop(benchmark::State& state) {
    const Case c = caseOf(state);
    const auto block = static_cast<std::int32_t>(state.range(1));
    bench::BareHost host;
    std::string error;
    if (!host.open(kFolder + c.plugin, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    turnOn(host, block);
    const vesk::host::AudioData audio = tone();
    const std::vector<vesk::host::FramedMidi> events = c.fromMidi ? melody() : std::vector<vesk::host::FramedMidi>{};
    const auto total = static_cast<std::int64_t>(kSeconds * kRate);
    mpc::testhost::AudioBuffers inputs(std::max(host.effect()->numInputs, 0), block);
    mpc::testhost::AudioBuffers outputs(std::max(host.effect()->numOutputs, 0), block);
    mpc::testhost::HostEventList list;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        // Each iteration plays the melody from its beginning again.
        std::size_t next = 0;
        for (std::int64_t start = 0; start < total; start += block) {
            // The last block is cut to what remains: with 512, the one starting at 479744 has 256
            // frames.
            const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(block, total - start));
            // With MIDI the inputs are left as they are. Otherwise k % 2 gives even channels the
            // left samples and odd ones the right.
            for (std::int32_t k = 0; k < inputs.channelCount() && !c.fromMidi; ++k)
                for (std::int32_t i = 0; i < frames; ++i)
                    inputs.channel(k)[i] = audio.samples[static_cast<std::size_t>((start + i) * 2 + k % 2)];
            list.clear();
            // Takes the events that fall before the end of this block, with offsets counted from
            // its start: in blocks of 64, the note at frame 12000 lands in the block starting at
            // 11968, at offset 32.
            for (; next < events.size() && events[next].frame < start + frames; ++next)
                list.addMidi(static_cast<std::int32_t>(events[next].frame - start), events[next].bytes[0],
                             events[next].bytes[1], events[next].bytes[2]);
            // Events must reach the plug-in before the processReplacing call for the block they
            // belong to.
            if (!list.empty()) host.dispatch(vst2::effProcessEvents, 0, 0, list.list());
            host.processReplacing(inputs.pointers(), outputs.pointers(), frames);
            benchmark::DoNotOptimize(outputs.channel(0));
            ++blocks;
        }
    }
    state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
    host.close();
}

// range(0): 0 Kars from MIDI, 1 MVerb from audio; range(1): the block size.
BENCHMARK(veskHostRender)->ArgsProduct({{0, 1}, {64, 512}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bareHostLoop)->ArgsProduct({{0, 1}, {64, 512}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
