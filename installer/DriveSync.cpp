/*
 * Pushes written data towards the medium in two strengths: syncfs, fsync and fdatasync report
 * whether they worked, while sync_file_range starts write-back or waits for it and its result is
 * ignored. Long waits are cut into pieces of kSyncPiece bytes, so that a stop is noticed between
 * them. writeOutTree() gives no durability by itself, as it syncs neither names nor metadata; a
 * sync of the drive has to follow it.
 */
#include "installer/DriveSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/StopSignal.h"
#include "installer/FileHelpers.h"

namespace vesk {

namespace {
// About a tenth of a second of writing on a slow card.
constexpr std::uint64_t kSyncPiece = 2097152;
}  // namespace

bool syncDrive(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::syncfs(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool syncFolder(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool syncFile(int descriptor) { return ::fsync(descriptor) == 0; }

// For sync_file_range a length of 0 means up to the end of the file, so this covers the whole
// file.
void startWriteBack(int descriptor) { ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE); }

void WriteBehind::wrote(std::uint64_t end) {
    // From 0, wrote(2097152) starts bytes 0 to 2097152; wrote(4194304) then waits for those and
    // starts the next 2097152.
    if (end < started_ + kSyncPiece) return;
    // Without this test the first piece would pass a length of 0, and so wait for the file up to
    // its end.
    if (started_ > waited_) {
        ::sync_file_range(descriptor_, static_cast<off_t>(waited_), static_cast<off_t>(started_ - waited_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        waited_ = started_;
    }
    ::sync_file_range(descriptor_, static_cast<off_t>(started_), static_cast<off_t>(end - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = end;
}

namespace {
// Writes bytes begin..end of a file out and waits for them, a piece at a time.
bool writeOutInPieces(int descriptor, std::uint64_t begin, std::uint64_t end, const StopSignal* stop) {
    for (std::uint64_t at = begin; at < end; at += kSyncPiece) {
        if (stopRequested(stop)) return false;
        const std::uint64_t length = end - at < kSyncPiece ? end - at : kSyncPiece;
        // Only a way to cut the wait in pieces: what it cannot do (a file
        // system without it), the sync that follows still does.
        ::sync_file_range(descriptor, static_cast<off_t>(at), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    return !stopRequested(stop);
}

}  // namespace

SyncOutcome writeOutTree(const std::string& path, const StopSignal* stop) {
    if (stopRequested(stop)) return SyncOutcome::stopped;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return SyncOutcome::failed;
    if (S_ISREG(info.st_mode)) {
        // O_NOFOLLOW refuses a link put in the file's place since the lstat.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) return SyncOutcome::failed;
        const bool written = writeOutInPieces(descriptor, 0, static_cast<std::uint64_t>(info.st_size), stop);
        ::close(descriptor);
        // The pieces end early for a stop alone, so false here cannot mean a failed write.
        return written ? SyncOutcome::synced : SyncOutcome::stopped;
    }
    if (!S_ISDIR(info.st_mode)) return SyncOutcome::synced;  // a link holds no data of its own
    std::vector<std::string> names;
    if (!listFolder(path, names)) return SyncOutcome::failed;
    for (const std::string& name : names) {
        const SyncOutcome outcome = writeOutTree(path + "/" + name, stop);
        if (outcome != SyncOutcome::synced) return outcome;
    }
    return SyncOutcome::synced;
}

SyncOutcome syncFileRange(int descriptor, std::uint64_t begin, std::uint64_t end, const StopSignal* stop) {
    if (!writeOutInPieces(descriptor, begin, end, stop)) return SyncOutcome::stopped;
    // fdatasync covers the whole file, not just begin..end, and adds the metadata needed to read
    // the data back. An empty range still gets it.
    return ::fdatasync(descriptor) == 0 ? SyncOutcome::synced : SyncOutcome::failed;
}

}  // namespace vesk
