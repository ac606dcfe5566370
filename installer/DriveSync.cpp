/*
 * Thin wrappers over Linux flush calls; the two that take a path open a read-only descriptor just
 * for the flush and close it before answering.
 */
#include "installer/DriveSync.h"

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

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

// A length of 0 reaches from the offset to the end of the file, so the whole file is covered.
void startWriteBack(int descriptor) { ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace vesk
