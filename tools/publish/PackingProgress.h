#pragma once
// A progress line on stderr while a large package is being written: every
// two seconds the size reached so far, e.g. "packing Grainfield arm64: 312 MiB".
// Packages that are written within two seconds print nothing.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vesk::publish {

class PackingProgress {
public:
    // Starts watching the file at path; label names the package ("Grainfield arm64").
    PackingProgress(const std::string& label, const std::string& path);
    // Stops watching.
    ~PackingProgress();
    PackingProgress(const PackingProgress&) = delete;
    PackingProgress& operator=(const PackingProgress&) = delete;

private:
    void watch();

    std::string label_;
    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vesk::publish
