/*
 * Runs a thread that wakes every two seconds, asks the file system how large the file has grown
 * and prints that, until the destructor stops it.
 */
#include "tools/publish/PackingProgress.h"

#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace vesk::publish {

// The thread starts in the initializer list and uses the other members at once, so thread_ has to
// stay the last one declared.
PackingProgress::PackingProgress(const std::string& label, const std::string& path, std::uint64_t expectedBytes)
    : label_(label), path_(path), expectedBytes_(expectedBytes), thread_(&PackingProgress::watch, this) {}

PackingProgress::~PackingProgress() {
    {
        // Setting stop_ under the mutex keeps the watcher from missing the wake-up between its
        // test and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PackingProgress::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(2), [this] { return stop_; })) {
        struct stat info;
        if (::stat(path_.c_str(), &info) != 0) continue;
        const std::uint64_t mebibytes = static_cast<std::uint64_t>(info.st_size) / 1048576;
        if (expectedBytes_ > 0)
            std::fprintf(stderr, "packing %s: %" PRIu64 " of %" PRIu64 " MiB\n", label_.c_str(), mebibytes,
                         expectedBytes_ / 1048576);
        else
            std::fprintf(stderr, "packing %s: %" PRIu64 " MiB\n", label_.c_str(), mebibytes);
    }
}

}  // namespace vesk::publish
