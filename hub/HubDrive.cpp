// The hub's folders and the drive's lock.
#include "hub/HubDrive.h"

#include <sys/stat.h>

#include "base/Paths.h"
#include "hub/HubFolder.h"

namespace vesk {

void HubDrive::findFolders() {
    hubFolder_ = processHubFolder();
    pluginsFolder_ = parentFolder(hubFolder_);
    // A folder without a parent (none found, or a bare name) would put the
    // terms record and the plug-ins at the file system's root: the hub runs
    // as on a drive it cannot find instead.
    if (pluginsFolder_.empty()) hubFolder_.clear();
}

bool HubDrive::isHubFolder(const std::string& folder) const {
    if (folder == hubFolder_) return true;
    // By identity: on FAT and exFAT drives names differing in case or in
    // trailing dots, and links anywhere, lead to the same folder.
    struct stat mine {};
    struct stat other {};
    return stat(hubFolder_.c_str(), &mine) == 0 && stat(folder.c_str(), &other) == 0 && mine.st_dev == other.st_dev &&
           mine.st_ino == other.st_ino;
}

std::mutex& HubDrive::changeLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace vesk
