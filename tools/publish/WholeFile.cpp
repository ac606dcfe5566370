/*
 * Writes complete files through POSIX descriptors and turns failures into error text. writeAll is
 * the shared loop that gets all bytes out. writeWholeFile fills an existing file in place, while
 * replaceWholeFile builds a temporary file beside the target and renames it over the old one. Both
 * flush to disk before they report success.
 */
#include "tools/publish/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vesk::publish {

// Returns 0 or an errno value. A write may take fewer bytes than asked: of 10 bytes it may take 4,
// and the next turn sends 6 from offset 4. EINTR is retried, and a result of 0 becomes EIO so that
// the loop cannot spin forever.
int writeAll(int fd, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool writeWholeFile(const std::string& path, const std::string& content, std::string& error) {
    // There is no O_CREAT, so the file must already exist, as a temporary file does. O_TRUNC
    // empties it at once, so a later failure leaves it incomplete.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    int failure = writeAll(fd, content.data(), content.size());
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        error = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

bool replaceWholeFile(const std::string& path, const std::string& content, std::string& error) {
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string temporary = name.data();
    int failure = writeAll(fd, content.data(), content.size());
    // mkstemp makes the file private; a manifest is public.
    if (failure == 0 && fchmod(fd, 0644) != 0) failure = errno;
    // Flushed before the rename, so the new name does not come to stand for data that is not yet
    // on disk.
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    // rename swaps the file in one step: readers see the old content or the new, and a failure up
    // to here leaves the old file untouched.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vesk::publish
