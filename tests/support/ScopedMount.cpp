/*
 * Mounts a size-limited tmpfs over a folder and can fill a file system down to a chosen amount of
 * free room. The constructor leaves either mounted_ set or error_ filled. Remounting and
 * unmounting act only while mounted_ is set, so after a failed mount they do nothing. fillDrive
 * needs no ScopedMount: it asks freeBytes again before each write.
 */
#include "tests/support/ScopedMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vesk::test {

ScopedMount::ScopedMount(std::string folder, std::uint64_t sizeBytes, bool readOnly)
    : folder_(std::move(folder)), size_(sizeBytes) {
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0)
        mounted_ = true;
    else
        error_ = "mount tmpfs on " + folder_ + ": " + std::strerror(errno);
}

ScopedMount::~ScopedMount() { unmount(); }

void ScopedMount::unmount() {
    if (!mounted_) return;
    // A plain umount fails while something still uses the mount. MNT_DETACH takes it out of the
    // folder tree at once and lets it end when its last user is gone.
    if (::umount(folder_.c_str()) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
    mounted_ = false;
}

bool ScopedMount::remount(unsigned long flags) {
    if (!mounted_) return false;
    const std::string options = "size=" + std::to_string(size_);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0) return true;
    error_ = "remount " + folder_ + ": " + std::strerror(errno);
    return false;
}

bool ScopedMount::remountReadOnly() { return remount(MS_RDONLY); }

bool ScopedMount::remountWritable() { return remount(0); }

std::uint64_t freeBytes(const std::string& path) {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    // Both factors are widened first, so the product does not overflow where these fields are 32
    // bits wide.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool fillDrive(const std::string& fillerPath, std::uint64_t leave) {
    const int fd = ::open(fillerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> zeros(1048576, '\0');
    bool ok = true;
    for (;;) {
        const std::uint64_t free = freeBytes(fillerPath);
        if (free <= leave) break;
        const std::uint64_t want = free - leave;
        // With 3145728 bytes free, leave 4096 and writes that cost exactly their size, the pieces
        // are 1048576, 1048576 and 1044480.
        const std::size_t piece = want < zeros.size() ? static_cast<std::size_t>(want) : zeros.size();
        const ssize_t written = ::write(fd, zeros.data(), piece);
        if (written <= 0) {
            // Running out of room counts as filled; another write error makes the result false.
            ok = errno == ENOSPC;
            break;
        }
        // A block only partly used still counts as taken: stop once the rest is below one block.
        if (static_cast<std::size_t>(written) < piece) break;
        // A full write that did not lower the free count would otherwise be repeated without end.
        if (freeBytes(fillerPath) == free) break;
    }
    return ::close(fd) == 0 && ok;
}

}  // namespace vesk::test
