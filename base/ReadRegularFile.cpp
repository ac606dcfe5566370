#include "base/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vesk {

namespace {

FileContent failed(ReadFailure failure) {
    FileContent content;
    content.failure = failure;
    return content;
}

ReadFailure openFailure(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
            return ReadFailure::missing;
        case ELOOP:  // the name is a link
            return ReadFailure::notRegularFile;
        default:
            return ReadFailure::readError;
    }
}

}  // namespace

FileContent readRegularFile(const std::string& path, std::uint64_t limit) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return failed(openFailure(errno));
    struct stat info {};
    FileContent content;
    if (::fstat(descriptor, &info) != 0) {
        content.failure = ReadFailure::readError;
    } else if (!S_ISREG(info.st_mode)) {
        content.failure = ReadFailure::notRegularFile;
    } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
        content.failure = ReadFailure::tooLarge;
    } else {
        // One byte more than the limit tells a file that grew while read.
        const std::uint64_t room = limit < UINT64_MAX ? limit + 1 : limit;
        char buffer[16384];
        for (;;) {
            const std::uint64_t left = room - content.bytes.size();
            const std::size_t want = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
            const ssize_t got = ::read(descriptor, buffer, want);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                content.failure = ReadFailure::readError;
                break;
            }
            if (got == 0) break;
            content.bytes.append(buffer, static_cast<std::size_t>(got));
            if (content.bytes.size() > limit) {
                content.failure = ReadFailure::tooLarge;
                break;
            }
        }
    }
    ::close(descriptor);
    if (!content.ok()) content.bytes.clear();
    return content;
}

}  // namespace vesk
