#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "hub/HubDrive.h"

namespace vesk {

namespace {
constexpr off_t kLogRotationSize = 200000;

// The hubs of one process share one log. Its size is tested, the file
// rotated and the line appended by one hub at a time: a second hub that had
// also found the log too long would otherwise rotate again, replacing the
// previous generation with the one line the first hub had just begun with.
std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}
}

const char* const kHubLogName = "hub_log.txt";

// One UTC-stamped line appended to the hub's log; failures are silent so that
// logging never stands in the way of the command that logs.
void HubDrive::writeLog(const std::string& message) const {
    if (hubFolder_.empty()) return;
    std::string path = hubFolder_ + "/" + kHubLogName;
    std::lock_guard<std::mutex> guard(logLock());

    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && status.st_size > kLogRotationSize)
        std::rename(path.c_str(), (path + ".1").c_str());

    FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    std::fprintf(file, "%s  %s\n", stamp, message.c_str());
    std::fclose(file);
}

}  // namespace vesk
