#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/UtcTime.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "installer/ReplaceFileDurably.h"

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

// Whether the entry under the log's name goes to the previous generation
// before a line is appended: a log over its size, and anything else than a
// regular file or a folder (a link, a FIFO), which the rename moves aside
// itself, never what it points to. A folder stays where it is.
bool dueForRotation(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    return !S_ISREG(status.st_mode) || status.st_size > kLogRotationSize;
}
}  // namespace

const char* const kHubLogName = "hub_log.txt";

// One UTC-stamped line appended to the hub's log; failures are silent so that
// logging never stands in the way of the command that logs. The append
// follows no link and waits on no FIFO: only a regular file under the log's
// name takes the line.
void HubLog::write(const std::string& message) const {
    const std::string& hubFolder = drive_.hubFolder();
    if (hubFolder.empty()) return;
    std::string path = hubFolder + "/" + kHubLogName;
    std::lock_guard<std::mutex> guard(logLock());

    if (dueForRotation(path)) std::rename(path.c_str(), (path + ".1").c_str());

    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) return;
    struct stat opened {};
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
        const std::string stamp = utcStampNow("%Y-%m-%d %H:%M:%S");
        // The message ends at its first NUL byte; the line is one write.
        const std::string line = std::string(stamp) + "  " + message.c_str() + "\n";
        (void)writeAllBytes(descriptor, line);
    }
    ::close(descriptor);
}

}  // namespace vesk
