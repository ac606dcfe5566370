// What a host thread pays to read display texts and parameter values:
//   displayText/idle       effGetParamDisplay on "info", nobody writing
//   displayText/busy       the same while a second thread rewrites "info" (and
//                          with it "info2") through setText as fast as it can,
//                          standing in for a worker that does nothing else
// Each read is timed on its own; the counters give the median, the 99th and
// 99.9th percentile and the longest read in nanoseconds, the writer's stores
// per second, and the heap allocations per read on the host thread.
//   toPlain/<kind>, formatValue/<kind>   the parameter value rules.
// The hub is built in this process (its worker runs, pointed at no server).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/BenchSupport.h"
#include "hub/HubTestView.h"
#include "hub/surface/ControlSurface.h"
#include "shell/EffectCallbacks.h"
#include "shell/Parameter.h"

namespace {

constexpr std::int64_t kReads = 2000000;

struct InProcessHub {
    vesk::VeskHub hub;
    vst2::AEffect record{};
    InProcessHub() { mpc::fillEffectRecord(record, hub); }
};

std::unique_ptr<InProcessHub> inProcessHub;

void readDisplayText(benchmark::State& state) {
    const bool busy = state.range(0) != 0;
    InProcessHub& loaded = *inProcessHub;
    std::atomic<bool> writing{busy};
    std::atomic<std::uint64_t> stores{0};
    std::thread writer;
    if (busy) {
        writer = std::thread([&] {
            // Two messages long enough to be split over "info" and "info2".
            const std::string messages[2] = {"Downloading Zephyrine Chorus: 45% of the package",
                                             "Installing Filterbank Twelve, please keep the MPC on"};
            std::uint64_t n = 0;
            while (writing.load(std::memory_order_relaxed)) {
                vesk::HubTestView(loaded.hub).display().setText(vesk::kInfo, messages[n & 1]);
                ++n;
            }
            stores.store(n, std::memory_order_relaxed);
        });
        // Let the writer get going before the first read.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::vector<std::int64_t> samples;
    samples.reserve(static_cast<std::size_t>(kReads));
    char text[65] = {};
    const auto started = std::chrono::steady_clock::now();
    bench::startCountingAllocations();
    for (auto _ : state) {
        const auto before = std::chrono::steady_clock::now();
        loaded.record.dispatcher(&loaded.record, vst2::effGetParamDisplay, vesk::kInfo, 0, text, 0.0f);
        const auto after = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
        benchmark::DoNotOptimize(text);
    }
    const std::uint64_t allocations = bench::stopCountingAllocations();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writing.store(false);
    if (writer.joinable()) writer.join();

    std::sort(samples.begin(), samples.end());
    auto percentile = [&](double p) {
        const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
        return static_cast<double>(samples[i]);
    };
    state.counters["p50_ns"] = percentile(0.50);
    state.counters["p99_ns"] = percentile(0.99);
    state.counters["p999_ns"] = percentile(0.999);
    state.counters["max_ns"] = static_cast<double>(samples.back());
    state.counters["writer_stores_per_s"] = static_cast<double>(stores.load()) / seconds;
    state.counters["allocs_per_read"] = static_cast<double>(allocations) / static_cast<double>(samples.size());
}

mpc::Parameter continuousParameter(bool logarithmic, float skew) {
    mpc::Parameter parameter;
    parameter.kind = mpc::ParamKind::Continuous;
    parameter.minimum = 20.0f;
    parameter.maximum = 20000.0f;
    parameter.logarithmic = logarithmic;
    parameter.skew = skew;
    parameter.precision = 2;
    return parameter;
}

mpc::Parameter parameterOfKind(int kind) {
    mpc::Parameter parameter;
    switch (kind) {
        case 0: return continuousParameter(false, 1.0f);
        case 1: return continuousParameter(false, 0.3f);
        case 2: return continuousParameter(true, 1.0f);
        case 3:
            parameter.kind = mpc::ParamKind::Integer;
            parameter.minimum = -24.0f;
            parameter.maximum = 24.0f;
            return parameter;
        case 4: parameter.kind = mpc::ParamKind::Switch; return parameter;
        default:
            parameter.kind = mpc::ParamKind::List;
            parameter.values = {"To install", "Installed", "Update"};
            return parameter;
    }
}

const char* const kindNames[] = {"continuous", "skewed", "logarithmic", "integer", "switch", "list"};

void toPlainBench(benchmark::State& state) {
    const mpc::Parameter parameter = parameterOfKind(static_cast<int>(state.range(0)));
    state.SetLabel(kindNames[state.range(0)]);
    float normalised = 0.0f;
    for (auto _ : state) {
        normalised += 0.0001f;
        if (normalised > 1.0f) normalised = 0.0f;
        benchmark::DoNotOptimize(mpc::toPlain(parameter, normalised));
    }
}

void formatValueBench(benchmark::State& state) {
    const mpc::Parameter parameter = parameterOfKind(static_cast<int>(state.range(0)));
    state.SetLabel(kindNames[state.range(0)]);
    float normalised = 0.0f;
    for (auto _ : state) {
        normalised += 0.0001f;
        if (normalised > 1.0f) normalised = 0.0f;
        std::string text = mpc::formatValue(parameter, mpc::toPlain(parameter, normalised));
        benchmark::DoNotOptimize(text.data());
    }
}

}  // namespace

BENCHMARK(readDisplayText)->Name("displayText")->ArgName("busy")->Arg(0)->Arg(1)->Iterations(kReads)->UseRealTime();
BENCHMARK(toPlainBench)->Name("toPlain")->DenseRange(0, 5);
BENCHMARK(formatValueBench)->Name("formatValue")->DenseRange(0, 5);

int main(int argc, char** argv) {
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    bench::TempFolder drive("vesk-bench-drive");
    bench::prepareHubDrive(drive.path(), false);
    inProcessHub = std::make_unique<InProcessHub>();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    inProcessHub.reset();
    return 0;
}
