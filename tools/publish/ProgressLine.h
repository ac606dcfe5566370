#pragma once
// Progress of a step that can take long, on stderr. After the first second,
// on a terminal one line redrawn in place, otherwise a plain line every few
// seconds: what is being done, the bytes done of how many, the rate and the
// time left ("packing Grainfield arm64: 312 of 540 MiB, 48.2 MiB/s, 5 s
// left"). The bytes done are what the process has read since the step began
// (the kernel's count in /proc/self/io): every long step is reading, to check
// files, to pack them, to cut or hash a package. A step over within the first
// second shows nothing; a redrawn line is cleared when its step ends.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::publish {

class ProgressLine {
public:
    // step: what is being done ("checking the files of Tidewater Pad arm64");
    // totalBytes: about how many bytes it reads (0: not known).
    ProgressLine(const std::string& step, std::uint64_t totalBytes);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void watch();

    std::string step_;
    std::uint64_t total_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool drawn_ = false;
    std::thread thread_;
};

// The step begun last, or empty when none: what an interruption names as the
// work it stopped.
std::string lastStep();

// The progress text for done of total bytes after seconds ("312 of 540 MiB,
// 48.2 MiB/s, 5 s left"; without total, "312 MiB, 48.2 MiB/s").
std::string progressText(std::uint64_t done, std::uint64_t total, double seconds);

}  // namespace vesk::publish
