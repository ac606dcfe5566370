/*
 * Shows on stderr how far a long step has got. The constructor records the step's name and starts
 * a thread running watch, which sleeps on a condition variable and writes a fresh text from
 * progressText whenever the wait runs out. The destructor sets stop_, wakes the thread and joins
 * it, so the drawing ends with the object. The latest step's name lives apart, in a process-wide
 * string under its own lock, and outlasts the object.
 */
#include "tools/publish/ProgressLine.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vesk::publish {

namespace {

constexpr auto kFirstShown = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
constexpr auto kPlainLineEvery = std::chrono::seconds(2);

std::mutex& stepsLock() {
    static std::mutex lock;
    return lock;
}

// Callers hold stepsLock for as long as they use the reference.
std::string& latestStep() {
    static std::string step;
    return step;
}

// The bytes this process has read so far ("rchar"), or false when the
// kernel does not say.
bool bytesRead(std::uint64_t& bytes) {
    std::FILE* file = std::fopen("/proc/self/io", "r");
    if (file == nullptr) return false;
    char line[128];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) found = std::sscanf(line, "rchar: %" SCNu64, &bytes) == 1;
    std::fclose(file);
    return found;
}

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes / 1048576); }

// Rounds to whole seconds, then cuts down to the larger unit: 119.5 becomes 120 and gives "2 min",
// 7199 gives "119 min".
std::string duration(double seconds) {
    const std::uint64_t whole = static_cast<std::uint64_t>(seconds + 0.5);
    if (whole < 120) return std::to_string(whole) + " s";
    if (whole < 7200) return std::to_string(whole / 60) + " min";
    return std::to_string(whole / 3600) + " h";
}

}  // namespace

std::string progressText(std::uint64_t done, std::uint64_t total, double seconds) {
    // The total is an estimate, so done can pass it; without the cap, total - done below would
    // wrap round to a huge number.
    if (total > 0 && done > total) done = total;
    std::string text = total > 0 ? mebibytes(done) + " of " + mebibytes(total) + " MiB" : mebibytes(done) + " MiB";
    if (seconds <= 0) return text;
    const double rate = static_cast<double>(done) / seconds;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.1f MiB/s", rate / 1048576);
    text += std::string(", ") + rateText;
    // 312 of 540 MiB after 6.5 s is 48.0 MiB/s, and the other 228 MiB take 4.75 s, shown as "5 s
    // left". With nothing read the rate is 0 and no time is given.
    if (total > 0 && rate > 0) text += ", " + duration(static_cast<double>(total - done) / rate) + " left";
    return text;
}

ProgressLine::ProgressLine(const std::string& step, std::uint64_t totalBytes) : step_(step), total_(totalBytes) {
    {
        std::lock_guard<std::mutex> lock(stepsLock());
        latestStep() = step;
    }
    thread_ = std::thread(&ProgressLine::watch, this);
}

ProgressLine::~ProgressLine() {
    {
        // Setting stop_ without the lock could fall between watch's test and its sleep, and the
        // wake-up would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ProgressLine::watch() {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t readAtStart = 0;
    // If this first count fails, the step shows elapsed time throughout.
    const bool counted = bytesRead(readAtStart);
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, kFirstShown, [this] { return stop_; })) return;
    for (;;) {
        std::uint64_t readNow = 0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string text = step_ + ": ";
        if (counted && bytesRead(readNow))
            text += progressText(readNow - readAtStart, total_, seconds);
        else
            text += duration(seconds) + " so far";
        // The escape clears the rest of the line, so a shorter text leaves no tail of a longer
        // one.
        if (terminal)
            std::fprintf(stderr, "\r%s\033[K", text.c_str());
        else
            std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        drawn_ = true;
        if (wake_.wait_for(lock,
                           terminal ? std::chrono::duration_cast<std::chrono::milliseconds>(kRedrawEvery)
                                    : std::chrono::duration_cast<std::chrono::milliseconds>(kPlainLineEvery),
                           [this] { return stop_; }))
            break;
    }
    // What follows starts on a clean line.
    if (terminal && drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

std::string lastStep() {
    std::lock_guard<std::mutex> lock(stepsLock());
    return latestStep();
}

}  // namespace vesk::publish
