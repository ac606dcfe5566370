#include "tests/support/EndsWithin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace vesk::test {

bool endsWithin(std::chrono::milliseconds limit, const std::vector<std::string>& fifoPaths,
                const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread runner([&work, &done] {
        work();
        done.set_value();
    });
    const bool inTime = ended.wait_for(limit) == std::future_status::ready;
    // Opening both ends at once never blocks, and lets a blocked open of
    // either end return; closing at once gives a blocked read its end.
    while (ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        for (const std::string& path : fifoPaths) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) continue;
            const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (descriptor >= 0) ::close(descriptor);
        }
    }
    runner.join();
    return inTime;
}

}  // namespace vesk::test
