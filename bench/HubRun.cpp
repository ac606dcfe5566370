/*
 * Runs one measurement on a hub loaded into this process, chosen by a mode word, and prints the
 * figures as a RESULT line. runHubChild prepares the drive, opens the hub and lets a first check
 * finish, so start-up stays out of the timings; then it idles, presses "check" repeatedly or
 * installs. Outside idle mode an AudioThread keeps calling the same host object meanwhile. The end
 * of a command is recognised from the host's recorded automations: a mark is taken before the
 * press, and waitCommandPass searches what came after it.
 */
#include "bench/HubRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/BenchSupport.h"
#include "config/KnownPlugins.h"
#include "hub/surface/ControlSurface.h"
#include "tools/testhost/AudioBuffers.h"
#include "tools/testhost/HostedPlugin.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kFrames = 512;
constexpr double kSampleRate = 44100.0;

// Runs processReplacing block after block at the pace of the sample rate and
// keeps the longest pass.
class AudioThread {
public:
    // Keeps only a reference, so the host must outlive this object. runHubChild declares the host
    // first, which on an early return makes the destructor here join the thread before the host
    // goes away.
    explicit AudioThread(mpc::testhost::HostedPlugin& host) : host_(host) {}
    ~AudioThread() { stop(); }

    // The flag is set before the thread exists; the other way round, run() could see false and end
    // at once.
    void start() {
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    // May be called repeatedly or without a start, as the destructor does after an explicit stop.
    // It can wait for about one block period, since the thread may be asleep.
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    // Only asks for the reset. The audio thread clears the figures itself between two passes, so a
    // pass already under way cannot write its old time over the cleared value.
    void resetFigures() { resetRequested_ = true; }
    double longestPassMicroseconds() const { return longest_.load() / 1000.0; }
    std::uint64_t passes() const { return passes_.load(); }

private:
    void run() {
        mpc::testhost::AudioBuffers outputs(2, kFrames);
        // 512 frames at 44100 Hz last 11,609,977 ns, about 11.6 ms.
        const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(kFrames / kSampleRate * 1e9));
        auto next = Clock::now();
        while (running_) {
            if (resetRequested_.exchange(false)) {
                longest_ = 0;
                passes_ = 0;
            }
            const auto before = Clock::now();
            host_.processReplacing(nullptr, outputs.pointers(), kFrames);
            const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count();
            // A plain compare and store is enough, as no other thread writes longest_; it is
            // atomic for the sake of readers.
            if (took > longest_.load()) longest_ = took;
            ++passes_;
            // Counts on from the previous due time rather than from now, so the pace does not
            // drift. After a late pass sleep_until returns at once and the loop catches up.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    mpc::testhost::HostedPlugin& host_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> resetRequested_{false};
    std::atomic<std::int64_t> longest_{0};
    std::atomic<std::uint64_t> passes_{0};
};

// Joins a message that the hub split over two displays. With an empty second part no space is
// added, so the result can be compared exactly with the expected text.
std::string infoMessage(mpc::testhost::HostedPlugin& host) {
    const std::string second = host.parameterDisplay(vesk::kInfo2);
    return second.empty() ? host.parameterDisplay(vesk::kInfo) : host.parameterDisplay(vesk::kInfo) + " " + second;
}

// Waits until the command pass that follows mark has reset the buttons (the
// last reset is "uninstall"). firstActivity gets the time of the first host
// notification after mark: when the worker took the command.
bool waitCommandPass(mpc::testhost::HostedPlugin& host, std::size_t mark, double timeoutSeconds,
                     Clock::time_point* firstActivity) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool active = false;
    while (Clock::now() < deadline) {
        // Fetches everything since the mark on each round, so a reset that arrived between two
        // polls is still found. The mark must be taken before the press, or a quick reset could
        // fall in front of it.
        const std::vector<mpc::testhost::Automation> since = host.automationsSince(mark);
        if (!active && !since.empty()) {
            active = true;
            // The time of the poll that noticed the activity, so it can be a millisecond or so
            // late. It is set once, on the first round that finds anything.
            if (firstActivity != nullptr) *firstActivity = Clock::now();
        }
        for (const mpc::testhost::Automation& automation : since)
            if (automation.index == vesk::kUninstall && automation.value == 0.0f) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "hub run: %s\n", message.c_str());
    return 1;
}

// Presses "check" count times, each at a random moment of the worker's idle
// time, and times each press up to the command's first visible effect: the
// "info" text turning to "Checking ...". The host reads the text as a host
// would, through the dispatcher, every 20 microseconds.
int measurePresses(mpc::testhost::HostedPlugin& host, int count) {
    // Also catches text that is not a number, which atoi turns into 0, and guarantees that the
    // figures below have at least one sample.
    if (count < 1) return fail("presses needs a count");
    std::vector<double> milliseconds;
    std::uint32_t random = 0x5eed;
    for (int press = 0; press < count; ++press) {
        // A linear congruential generator with a fixed seed, so each run waits the same series of
        // times. The low bits of such a generator repeat quickly, hence the shift. The first wait
        // comes to 191,955 microseconds; the range is 20 ms to just under 200 ms.
        random = random * 1664525u + 1013904223u;
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + (random >> 8) % 180000));
        // rfind at position 0 is a "starts with" test. If the text were already there, the loop
        // below would end at once and record a meaningless, tiny time.
        if (host.parameterDisplay(vesk::kInfo).rfind("Checking", 0) == 0)
            return fail("\"info\" already shows the check before the press");
        const std::size_t mark = host.automationCount();
        const Clock::time_point pressed = Clock::now();
        host.setParameter(vesk::kCheck, 1.0f);
        Clock::time_point seen = pressed;
        const auto deadline = pressed + std::chrono::seconds(30);
        while (host.parameterDisplay(vesk::kInfo).rfind("Checking", 0) != 0) {
            if (Clock::now() > deadline) return fail("the check never showed on \"info\"");
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        seen = Clock::now();
        milliseconds.push_back(1000.0 * secondsBetween(pressed, seen));
        // The next press must find the worker idle again, otherwise it would measure the rest of
        // this check.
        if (!waitCommandPass(host, mark, 120, nullptr)) return fail("the check did not end");
        if (host.parameterDisplay(vesk::kCheckInfo).find("failed") != std::string::npos)
            return fail("the check failed: " + infoMessage(host));
    }
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    // Takes the value at index share * n, rounded down and held within the vector. With 20 samples
    // the median is index 10 and p95 is index 19, the largest.
    const auto at = [&](double share) {
        return sorted[std::min(sorted.size() - 1,
                               static_cast<std::size_t>(share * static_cast<double>(sorted.size())))];
    };
    std::printf("RESULT presses=%zu median_ms=%.3f p95_ms=%.3f max_ms=%.3f min_ms=%.3f\n", sorted.size(), at(0.5),
                at(0.95), sorted.back(), sorted.front());
    return 0;
}

}  // namespace

int runHubChild(const std::vector<std::string>& arguments) {
    if (arguments.size() < 3) return fail("usage: MODE DRIVE ...");
    const std::string& mode = arguments[0];
    const std::string& drive = arguments[1];
    prepareHubDrive(drive, true);

    mpc::testhost::HostedPlugin host;
    mpc::testhost::OpenOptions options;
    options.recordHostCalls = false;
    std::string error;
    if (!host.open(hubLibraryPath(VESK_HUB_LIBRARY), options, error)) return fail(error);
    // Rate and block size are announced while the plug-in is still switched off, as VST hosts do,
    // and match what AudioThread uses.
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
    host.dispatch(vst2::effSetBlockSize, 0, kFrames);
    host.dispatch(vst2::effMainsChanged, 0, 1);

    AudioThread audio(host);
    // Idle mode goes without audio, whose passes would add to the process CPU time being measured.
    if (mode != "idle") audio.start();

    // A check pressed now is served by the first pass after start-up: once its
    // buttons are back, the hub is started and holds the manifest.
    std::size_t mark = host.automationCount();
    host.setParameter(vesk::kCheck, 1.0f);
    if (!waitCommandPass(host, mark, 120, nullptr)) return fail("the hub did not finish starting");
    if (host.parameterDisplay(vesk::kCheckInfo).find("failed") != std::string::npos)
        return fail("the check failed: " + infoMessage(host));
    // The peak of resident memory so far. It never falls, so comparing it with the later reading
    // shows how far the install raised it.
    const std::uint64_t hwmStarted = processStatusKilobytes("VmHWM");

    if (mode == "idle") {
        const double seconds = std::atof(arguments[2].c_str());
        // Lets work left over from the check settle before the first reading.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpuBefore = processCpuSeconds();
        const double wallBefore = monotonicSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double cpu = processCpuSeconds() - cpuBefore;
        // Measured rather than taken from the argument, as a sleep can overrun. CPU time of 0.005
        // s in 10 s gives 0.05 percent of one core.
        const double wall = monotonicSeconds() - wallBefore;
        std::printf("RESULT cpu_s=%.6f wall_s=%.3f core_percent=%.4f hwm_kb=%llu rss_kb=%llu\n", cpu, wall,
                    100.0 * cpu / wall, static_cast<unsigned long long>(processStatusKilobytes("VmHWM")),
                    static_cast<unsigned long long>(processStatusKilobytes("VmRSS")));
        host.close();
        return 0;
    }

    if (mode == "presses") {
        const int status = measurePresses(host, std::atoi(arguments[2].c_str()));
        // The audio thread must have ended before close(), since it calls into the same plug-in.
        audio.stop();
        host.close();
        return status;
    }

    std::string expected;
    std::int32_t button = vesk::kUpdateAll;
    if (mode == "install-one") {
        // The check at the top asks for only three arguments, and this mode reads a fourth.
        if (arguments.size() < 4) return fail("install-one needs ROW and EXPECTED_INFO");
        const int row = std::atoi(arguments[2].c_str());
        expected = arguments[3];
        button = vesk::kAction;
        host.setParameter(vesk::kPlugin, static_cast<float>(row) / static_cast<float>(vesk::knownPluginCount - 1));
        // The selection is served by an idle pass; let it pass before timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else if (mode == "install-all") {
        expected = arguments[2];
    } else {
        return fail("unknown mode " + mode);
    }

    // Drops the passes made during start-up, so the longest pass belongs to the install.
    audio.resetFigures();
    const double cpuBefore = processCpuSeconds();
    const std::int64_t driveBefore = processDriveBytes();
    // The mark and the readings above come before the press, so none of the command's work escapes
    // them.
    mark = host.automationCount();
    const Clock::time_point pressed = Clock::now();
    Clock::time_point started = pressed;
    host.setParameter(button, 1.0f);
    if (!waitCommandPass(host, mark, 1800, &started)) return fail("the install did not end");
    const Clock::time_point done = Clock::now();
    const double cpu = processCpuSeconds() - cpuBefore;
    const std::int64_t driveBytes = processDriveBytes() - driveBefore;
    const std::uint64_t hwmEnd = processStatusKilobytes("VmHWM");
    // Read while the plug-in is still open. The text is what tells a successful install from a
    // failed one, because the buttons reset after either.
    const std::string shown = infoMessage(host);
    audio.stop();
    host.close();
    if (shown != expected) {
        std::printf("FAILURE %s\n", shown.c_str());
        return fail("info shows \"" + shown + "\", expected \"" + expected + "\"");
    }

    // Pickup and command time add up to the wall time: taken up after 0.05 s and done after 2 s
    // means command_s is 1.95. The CPU figure covers the whole process, including the audio thread
    // and the polling here.
    std::printf(
        "RESULT wall_s=%.4f command_s=%.4f pickup_s=%.4f cpu_s=%.4f hwm_started_kb=%llu hwm_end_kb=%llu "
        "audio_longest_us=%.1f audio_passes=%llu drive_bytes=%lld\n",
        secondsBetween(pressed, done), secondsBetween(started, done), secondsBetween(pressed, started), cpu,
        static_cast<unsigned long long>(hwmStarted), static_cast<unsigned long long>(hwmEnd),
        audio.longestPassMicroseconds(), static_cast<unsigned long long>(audio.passes()),
        static_cast<long long>(driveBytes));
    return 0;
}

}  // namespace bench
