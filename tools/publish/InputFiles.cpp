/*
 * Opens input files and reads the small ones whole. A path goes through openRegularFile first,
 * which opens it and then judges the open descriptor, so the kind and size belong to the very file
 * that will be read. readLimitedFile builds on it and bounds the input twice, by the reported size
 * and by the bytes that really arrive. When a call fails, no descriptor stays open and the content
 * comes back empty.
 */
#include "tools/publish/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk::publish {

// On success fd belongs to the caller, who must close it; on failure it is -1 and there is nothing
// to close.
bool openRegularFile(const std::string& path, int& fd, std::uint64_t& size, std::string& error) {
    fd = -1;
    size = 0;
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::fstat(opened, &info) != 0) {
        // The text is built before close, which may itself change errno.
        error = "cannot read " + path + ": " + std::strerror(errno);
        ::close(opened);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + path + ": it is a folder";
        ::close(opened);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file";
        ::close(opened);
        return false;
    }
    // Reads of a regular file never block; clear the flag all the same.
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags >= 0) ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    fd = opened;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool readLimitedFile(const std::string& path, std::uint64_t limit, const std::string& what, std::string& content,
                     std::string& error) {
    content.clear();
    int fd = -1;
    std::uint64_t size = 0;
    if (!openRegularFile(path, fd, size, error)) return false;
    if (size > limit) {
        ::close(fd);
        error = path + " is " + std::to_string(size) + " bytes; " + what + " is at most " + std::to_string(limit) +
                " bytes";
        return false;
    }
    // The file may grow while it is read: never more than limit + 1 bytes.
    content.resize(static_cast<std::size_t>(limit) + 1);
    // With a limit of 512 the buffer holds 513 bytes: a file of exactly 512 ends with a read of 0
    // at done 512 and passes, while done 513 proves it too long.
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd, &content[done], content.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            content.clear();
            return false;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Cuts off the zero bytes that resize put beyond the data read.
    content.resize(done);
    if (done > limit) {
        content.clear();
        error = path + " grew past " + std::to_string(limit) + " bytes while it was read; " + what + " is at most " +
                std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

}  // namespace vesk::publish
