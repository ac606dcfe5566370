/*
 * Overwrites an existing file and reports success only after the write, the flush to disk and the
 * close have all succeeded.
 */
#include "tools/publish/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "installer/ReplaceFileDurably.h"

namespace vesk::publish {

bool writeWholeFile(const std::string& path, const std::string& content, std::string& error) {
    // Without O_CREAT a missing path is an error, not a new file.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    int failure = writeAllBytes(fd, content) ? 0 : errno;
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    // The descriptor is closed even after a failure, but the first error is the one reported.
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        error = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace vesk::publish
