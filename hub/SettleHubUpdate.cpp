// At start-up: the hub's own update, if one was cut short, finished or undone.
#include <sys/stat.h>

#include "base/Paths.h"
#include "hub/DriveTidying.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/HubUpdate.h"
#include "hub/Messages.h"
#include "installer/FileHelpers.h"
#include "installer/InPlaceSwap.h"
#include "installer/StagingSwap.h"

namespace vesk {

void settleHubUpdate(const HubDrive& drive, const HubLog& log) {
    if (drive.hubFolder().empty() || !isDirectory(drive.hubFolder())) return;
    std::unique_lock<std::mutex> lock(HubDrive::changeLock(), std::try_to_lock);
    if (!lock.owns_lock()) return;
    switch (settleInPlaceUpdate(drive.hubFolder(), hubInPlaceUpdate())) {
        case LeftoverUpdate::none: break;
        case LeftoverUpdate::finished: log.write(messages::logHubUpdateFinished); break;
        case LeftoverUpdate::undone: log.write(messages::logHubUpdateUndone); break;
        case LeftoverUpdate::stuck: log.write(messages::logHubUpdateStuck); break;
    }
    // Beside a folder that is there, what an update of the folder as a whole
    // left (its staging, or the old version after the new one went in) is of
    // no use.
    const InstallFolders folders = installFolders(drive.pluginsFolder(), lastComponent(drive.hubFolder()));
    for (const std::string& leftover : {folders.staging, folders.retired}) {
        struct stat info {};
        if (::lstat(leftover.c_str(), &info) != 0) continue;
        removeTree(leftover);
        if (::lstat(leftover.c_str(), &info) != 0) log.write(messages::logRemovedLeftover(lastComponent(leftover)));
    }
}

}  // namespace vesk
