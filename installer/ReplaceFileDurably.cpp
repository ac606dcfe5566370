/*
 * Both public overloads lead to one helper that stages, syncs and renames, and differ only in the
 * mode they pass. Each step runs only while the earlier ones succeeded, and the first failure sets
 * the error text.
 */
#include "installer/ReplaceFileDurably.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Paths.h"
#include "installer/DriveSync.h"

namespace vesk {

const char* const kStagedFileSuffix = ".new";

bool writeAllBytes(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        // A write of nothing sets no errno and could repeat forever, so it ends here with a reason
        // the caller can print.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

// Cannot clash with a requested mode, which is masked to 0 through 07777 before it is passed.
constexpr int kUmaskMode = -1;

bool replace(const std::string& path, const std::string& content, int mode, std::string& error) {
    const std::string staged = path + kStagedFileSuffix;
    ::unlink(staged.c_str());
    const int descriptor =
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The mode is set on the open descriptor because the umask cuts the one given to open.
    bool done = mode == kUmaskMode || ::fchmod(descriptor, static_cast<mode_t>(mode)) == 0;
    done = done && writeAllBytes(descriptor, content);
    // Read at once, since later calls such as close may change errno.
    if (!done) error = std::strerror(errno);
    if (done && !syncFile(descriptor)) {
        done = false;
        error = "cannot sync";
    }
    // The descriptor is closed even after a failure, but then the earlier error is kept.
    if (::close(descriptor) != 0 && done) {
        done = false;
        error = std::strerror(errno);
    }
    if (done && std::rename(staged.c_str(), path.c_str()) != 0) {
        done = false;
        error = std::strerror(errno);
    }
    if (!done) {
        ::unlink(staged.c_str());
        return false;
    }
    // The rename has happened by now, so a failure here leaves the new content in place.
    if (!syncFolder(parentFolderOrWorking(path))) {
        error = "cannot sync";
        return false;
    }
    return true;
}

}  // namespace

bool replaceFileDurably(const std::string& path, const std::string& content, std::string& error) {
    return replace(path, content, kUmaskMode, error);
}

bool replaceFileDurably(const std::string& path, const std::string& content, unsigned mode, std::string& error) {
    return replace(path, content, static_cast<int>(mode & 07777), error);
}

}  // namespace vesk
