#include "installer/DownloadFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

std::FILE* createDownloadFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !removeStaleDownload(path)) return nullptr;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    // Nobody else can hold the lock of a file just created.
    ::flock(descriptor, LOCK_EX | LOCK_NB);
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        ::close(descriptor);
        ::unlink(path.c_str());
    }
    return file;
}

bool removeStaleDownload(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    if (S_ISREG(info.st_mode)) {
        // O_NONBLOCK: never wait on a pipe planted under the name (it is no regular file then anyway).
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            const bool idle = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
            const bool removed = idle && ::unlink(path.c_str()) == 0;
            ::close(descriptor);
            return removed;
        }
    }
    return ::unlink(path.c_str()) == 0;
}

}  // namespace vesk
