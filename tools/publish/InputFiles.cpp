/*
 * Opens input files in two ways. openRegularFile hands back a descriptor and a size for callers
 * that do their own reading, while readLimitedFile takes a file whole through readRegularFile and
 * turns its failure code into a message. Both word a folder and any other non-regular file alike.
 * A failure comes back as false with the reason in error, which is left as it was on success.
 */
#include "tools/publish/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ReadRegularFile.h"

namespace vesk::publish {

bool openRegularFile(const std::string& path, int& fd, std::uint64_t& size, std::string& error) {
    fd = -1;
    size = 0;
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    // The type is taken from the open descriptor, not from the path, so the file checked is the
    // one later read even if the path is replaced meanwhile.
    if (::fstat(opened, &info) != 0) {
        // The message is built before close, which may change errno.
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
    // Set only after the checks, so the caller has a descriptor to close only when the result is
    // true; otherwise fd stays -1.
    fd = opened;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool readLimitedFile(const std::string& path, std::uint64_t limit, const std::string& what, std::string& content,
                     std::string& error) {
    FileContent file = readRegularFile(path, limit, LinkRule::follow);
    // Swapped before the failure is looked at, so content loses its earlier value even when the
    // result is false.
    content.swap(file.bytes);
    switch (file.failure) {
        case ReadFailure::none: return true;
        case ReadFailure::tooLarge:
            // With a limit of 512, a size of 600 gets the first wording; a size of 500 means the
            // file outgrew the limit during the read.
            error = file.size > limit ? path + " is " + std::to_string(file.size) + " bytes; " + what + " is at most " +
                                            std::to_string(limit) + " bytes"
                                      : path + " grew past " + std::to_string(limit) + " bytes while it was read; " +
                                            what + " is at most " + std::to_string(limit) + " bytes";
            return false;
        case ReadFailure::notRegularFile:
            error = file.systemError == EISDIR ? "cannot read " + path + ": it is a folder"
                                               : path + " is not a regular file";
            return false;
        case ReadFailure::missing:
        case ReadFailure::readError: break;
    }
    error = "cannot read " + path + ": " + std::strerror(file.systemError);
    return false;
}

}  // namespace vesk::publish
