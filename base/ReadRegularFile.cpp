#include "base/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vesk {

namespace {

FileContent failed(ReadFailure failure, int systemError) {
    FileContent content;
    content.failure = failure;
    content.systemError = systemError;
    return content;
}

ReadFailure openFailure(int errorNumber, LinkRule links) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR: return ReadFailure::missing;
        case ELOOP:  // the name is a link, or (followed) a loop of links
            return links == LinkRule::refuse ? ReadFailure::notRegularFile : ReadFailure::readError;
        default: return ReadFailure::readError;
    }
}

// Reads to the end, or to one byte past limit (which tells a file that grew
// while it was read), straight into content.bytes.
void readAll(int descriptor, std::uint64_t limit, FileContent& content) {
    std::string& bytes = content.bytes;
    const std::uint64_t room = std::min<std::uint64_t>(limit < UINT64_MAX ? limit + 1 : limit, bytes.max_size());
    // The size and a byte more: the end then shows as a read of nothing.
    const std::uint64_t expected = std::min<std::uint64_t>(content.size + 1, room);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) break;
            if (done == room) {  // more than this process can hold
                content.failure = ReadFailure::readError;
                content.systemError = ENOMEM;
                return;
            }
            const std::uint64_t more = std::max<std::uint64_t>(expected, done + std::max<std::size_t>(done, 16384));
            bytes.resize(static_cast<std::size_t>(std::min(more, room)));
        }
        const ssize_t got = ::read(descriptor, &bytes[done], bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            content.failure = ReadFailure::readError;
            content.systemError = errno;
            return;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    if (done > limit) content.failure = ReadFailure::tooLarge;
}

}  // namespace

FileContent readRegularFile(const std::string& path, std::uint64_t limit, LinkRule links) {
    const int noFollow = links == LinkRule::refuse ? O_NOFOLLOW : 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | noFollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int errorNumber = errno;
        return failed(openFailure(errorNumber, links), errorNumber);
    }
    struct stat info {};
    FileContent content;
    if (::fstat(descriptor, &info) != 0) {
        content.failure = ReadFailure::readError;
        content.systemError = errno;
    } else if (!S_ISREG(info.st_mode)) {
        content.failure = ReadFailure::notRegularFile;
        if (S_ISDIR(info.st_mode)) content.systemError = EISDIR;
    } else {
        content.size = static_cast<std::uint64_t>(info.st_size);
        if (content.size > limit)
            content.failure = ReadFailure::tooLarge;
        else
            readAll(descriptor, limit, content);
    }
    ::close(descriptor);
    if (!content.ok()) content.bytes.clear();
    return content;
}

}  // namespace vesk
