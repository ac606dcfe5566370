/*
 * Creates, resumes and removes the file a download streams into, with an exclusive flock marking a
 * download in progress. The lock lasts as long as the open file, so closing the stream also gives
 * it up, and the two free removal functions leave a file whose lock they are refused. A successful
 * create() or resume() makes the object the file's owner. From then on its destructor unlinks the
 * path unless keep() was called.
 */
#include "installer/DownloadFile.h"

#include "installer/DownloadRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vesk {

std::FILE* createDownloadFile(const std::string& path) {
    struct stat info {};
    // A directory is not removed here; the O_EXCL open below then fails on it, as it does on
    // anything that takes the name after the removal.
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
            // The unlink happens while the lock is held, so no download can lock this file between
            // the test and its removal.
            const bool removed = idle && ::unlink(path.c_str()) == 0;
            ::close(descriptor);
            return removed;
        }
    }
    return ::unlink(path.c_str()) == 0;
}

}  // namespace vesk

namespace vesk {

DownloadFile::~DownloadFile() {
    (void)close();
    if (owned_ && !kept()) ::unlink(path_.c_str());
}

bool DownloadFile::create() {
    (void)close();
    file_ = createDownloadFile(path_);
    // Ownership once gained survives a later failed create(); a first create() that fails leaves
    // the path to whoever has it.
    owned_ = owned_ || file_ != nullptr;
    return file_ != nullptr;
}

bool DownloadFile::resume(std::uint64_t keptBytes, std::uint64_t largestBytes, Blake2bStream& hash,
                          const std::function<bool()>& stopped) {
    (void)close();
    const int descriptor = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat info {};
    // The checks use the opened descriptor, not the name. A second hard link is refused because
    // cutting the file would change it under its other name too.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        static_cast<std::uint64_t>(info.st_size) < keptBytes ||
        static_cast<std::uint64_t>(info.st_size) > largestBytes || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    // Read in pieces, so memory stays small whatever was kept.
    std::vector<unsigned char> piece(1048576);
    // Hashing goes into a copy, so a failure on the way leaves the caller's hash as it was.
    Blake2bStream running = hash;
    for (std::uint64_t done = 0; done < keptBytes;) {
        if (stopped && stopped()) {
            ::close(descriptor);
            return false;
        }
        const std::uint64_t left = keptBytes - done;
        // With 2500000 bytes kept, full reads take 1048576, 1048576 and then 402848 bytes.
        const std::size_t want = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
        const ssize_t got = ::pread(descriptor, piece.data(), want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes here means the file ended before keptBytes, so it cannot be resumed.
        if (got <= 0) {
            ::close(descriptor);
            return false;
        }
        running.update(piece.data(), static_cast<std::size_t>(got));
        done += static_cast<std::uint64_t>(got);
    }
    if (static_cast<std::uint64_t>(info.st_size) != keptBytes &&
        ::ftruncate(descriptor, static_cast<off_t>(keptBytes)) != 0) {
        ::close(descriptor);
        return false;
    }
    std::FILE* file = ::fdopen(descriptor, "r+b");
    if (file == nullptr) {
        ::close(descriptor);
        return false;
    }
    // pread does not move the file position, so without this seek new chunks would overwrite the
    // kept ones from the start.
    if (::fseeko(file, static_cast<off_t>(keptBytes), SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    hash = running;
    file_ = file;
    owned_ = true;
    return true;
}

bool DownloadFile::close() {
    if (file_ == nullptr) return true;
    // fclose writes out what is still buffered, so false can mean that the last bytes were lost.
    // The stream is gone either way, hence file_ is cleared and a second close() answers true.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

void DownloadFile::remove() {
    (void)close();
    keep_.store(false, std::memory_order_release);
    if (owned_) ::unlink(path_.c_str());
}

}  // namespace vesk

namespace vesk {

bool removeKeptDownload(const std::string& downloadPath) {
    const std::string recordPath = downloadRecordPath(downloadPath);
    struct stat info {};
    if (::lstat(downloadPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        (void)removeDownloadRecord(recordPath);
        // With nothing under the name the removal answers false, and the failing lstat turns that
        // into true; a directory gives false.
        return removeStaleDownload(downloadPath) || ::lstat(downloadPath.c_str(), &info) != 0;
    }
    const int descriptor = ::open(downloadPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    // A download in progress holds the lock: its files stay.
    const bool idle = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    // The record goes first: if the second unlink fails, a file without a record is left, not a
    // record without its file.
    const bool removed = idle && removeDownloadRecord(recordPath) && ::unlink(downloadPath.c_str()) == 0;
    ::close(descriptor);
    return removed;
}

}  // namespace vesk
