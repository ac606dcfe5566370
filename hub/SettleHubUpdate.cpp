// At start-up: the hub's own update, if one was cut short, finished or undone.
#include <sys/stat.h>

#include "base/Paths.h"
#include "hub/HubDrive.h"
#include "hub/HubUpdate.h"
#include "hub/Messages.h"
#include "installer/FileHelpers.h"
#include "installer/InPlaceSwap.h"
#include "installer/StagingSwap.h"

namespace vesk {

void HubDrive::settleHubUpdate() const {
    if (hubFolder_.empty() || !isDirectory(hubFolder_)) return;
    std::unique_lock<std::mutex> drive(changeLock(), std::try_to_lock);
    if (!drive.owns_lock()) return;
    switch (settleInPlaceUpdate(hubFolder_, hubInPlaceUpdate())) {
        case LeftoverUpdate::none: break;
        case LeftoverUpdate::finished: writeLog(messages::logHubUpdateFinished); break;
        case LeftoverUpdate::undone: writeLog(messages::logHubUpdateUndone); break;
        case LeftoverUpdate::stuck: writeLog(messages::logHubUpdateStuck); break;
    }
    // Beside a folder that is there, what an update of the folder as a whole
    // left (its staging, or the old version after the new one went in) is of
    // no use.
    const InstallFolders folders = installFolders(pluginsFolder_, lastComponent(hubFolder_));
    for (const std::string& leftover : {folders.staging, folders.retired}) {
        struct stat info {};
        if (::lstat(leftover.c_str(), &info) != 0) continue;
        removeTree(leftover);
        if (::lstat(leftover.c_str(), &info) != 0) writeLog(messages::logRemovedLeftover(lastComponent(leftover)));
    }
}

}  // namespace vesk
