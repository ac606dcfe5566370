// One processing pass of the test plug-in (512 frames, two outputs, through
// processReplacing as a host calls it) against clearing the same buffers
// with memset, the least any silent pass must cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "AudioBuffers.h"
#include "HostedPlugin.h"

namespace {

constexpr std::int32_t kFrames = 512;
constexpr std::int32_t kChannels = 2;

void processPass(benchmark::State& state) {
    setenv("MPC_TESTPLUGIN_MODE", "synth", 1);
    mpc::testhost::HostedPlugin host;
    mpc::testhost::OpenOptions options;
    options.recordHostCalls = false;
    std::string error;
    if (!host.open(MPC_TESTPLUGIN_PATH, options, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(vst2::effSetBlockSize, 0, kFrames);
    host.dispatch(vst2::effMainsChanged, 0, 1);
    mpc::testhost::AudioBuffers inputs(kChannels, kFrames);
    mpc::testhost::AudioBuffers outputs(kChannels, kFrames);
    for (auto _ : state) {
        host.processReplacing(inputs.pointers(), outputs.pointers(), kFrames);
        benchmark::DoNotOptimize(outputs.channel(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void memsetOutputs(benchmark::State& state) {
    mpc::testhost::AudioBuffers outputs(kChannels, kFrames);
    float** channels = outputs.pointers();
    for (auto _ : state) {
        for (std::int32_t c = 0; c < kChannels; ++c) std::memset(channels[c], 0, kFrames * sizeof(float));
        benchmark::DoNotOptimize(channels[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

BENCHMARK(processPass);
BENCHMARK(memsetOutputs);

BENCHMARK_MAIN();
