// One processing pass (512 frames, two outputs, through processReplacing as a
// host calls it) against clearing the same buffers with memset, the least any
// silent pass must cost:
//   processPass      the shell's test plug-in in the test host library
//   hubProcessPass   the real hub library (vesk_hub_testing.so, pointed at no
//                    server and a temporary drive) in a host that answers
//                    without locks, so only the plug-in's own cost is measured;
//                    VESK_BENCH_HUB_LIBRARY names another build to measure
//   memsetOutputs    the two memsets
// The hub's passes also count heap allocations on the audio thread: the
// counter "allocs_per_pass" must be 0; "allocs_at_open" shows the counter
// does see the library's allocations.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/AllocationCounter.h"
#include "bench/BareHost.h"
#include "bench/BenchSupport.h"
#include "tools/testhost/AudioBuffers.h"
#include "tools/testhost/HostedPlugin.h"

namespace {

constexpr std::int32_t kFrames = 512;
constexpr std::int32_t kChannels = 2;
constexpr int kCountedPasses = 100000;

struct LoadedHub {
    bench::BareHost host;
    std::uint64_t allocationsAtOpen = 0;
    std::string error;
};

std::unique_ptr<LoadedHub> loadedHub;

LoadedHub& hub() {
    if (!loadedHub) {
        loadedHub = std::make_unique<LoadedHub>();
        bench::startCountingAllocations();
        const bool opened = loadedHub->host.open(bench::hubLibraryPath(VESK_HUB_LIBRARY), loadedHub->error);
        loadedHub->allocationsAtOpen = bench::stopCountingAllocations();
        if (opened) {
            loadedHub->host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
            loadedHub->host.dispatch(vst2::effSetBlockSize, 0, kFrames);
            loadedHub->host.dispatch(vst2::effMainsChanged, 0, 1);
        }
    }
    return *loadedHub;
}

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

void hubProcessPass(benchmark::State& state) {
    LoadedHub& loaded = hub();
    if (loaded.host.effect() == nullptr) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    // The hub has no inputs; the host still hands over an array, as hosts do.
    mpc::testhost::AudioBuffers inputs(kChannels, kFrames);
    mpc::testhost::AudioBuffers outputs(kChannels, kFrames, 1.0f);
    for (auto _ : state) {
        loaded.host.processReplacing(inputs.pointers(), outputs.pointers(), kFrames);
        benchmark::DoNotOptimize(outputs.channel(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);

    outputs.fill(1.0f);
    bench::startCountingAllocations();
    for (int i = 0; i < kCountedPasses; ++i)
        loaded.host.processReplacing(inputs.pointers(), outputs.pointers(), kFrames);
    const std::uint64_t allocations = bench::stopCountingAllocations();
    bool silent = true;
    for (std::int32_t c = 0; c < kChannels; ++c)
        for (float sample : outputs.samples(c)) silent = silent && sample == 0.0f;
    state.counters["allocs_per_pass"] = static_cast<double>(allocations) / kCountedPasses;
    state.counters["allocs_at_open"] = static_cast<double>(loaded.allocationsAtOpen);
    if (!silent) state.SkipWithError("the hub's outputs are not silent");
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
BENCHMARK(hubProcessPass);
BENCHMARK(memsetOutputs);

int main(int argc, char** argv) {
    // The hub finds nothing listening on this origin: its start-up check fails at once.
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    bench::TempFolder drive("vesk-bench-drive");
    bench::prepareHubDrive(drive.path(), false);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loadedHub.reset();  // joins the hub's worker before its drive goes away
    return 0;
}
