#pragma once
// A progress line on stderr while a large package is being written: every
// two seconds the size reached so far, e.g. "packing Grainfield arm64: 312 of 540 MiB".
// Packages that are written within two seconds print nothing.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::publish {

class PackingProgress {
public:
    // Starts watching the file at path; label names the package ("Grainfield
    // arm64"); expectedBytes is about what it will hold (0: not known).
    PackingProgress(const std::string& label, const std::string& path, std::uint64_t expectedBytes);
    // Stops watching.
    ~PackingProgress();
    PackingProgress(const PackingProgress&) = delete;
    PackingProgress& operator=(const PackingProgress&) = delete;

private:
    void watch();

    std::string label_;
    std::string path_;
    std::uint64_t expectedBytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vesk::publish
