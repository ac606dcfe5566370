// What the hub's own update adds to an install.
#include "hub/commands/HubReleaseHooks.h"

#include "base/Paths.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/HubSuccessor.h"
#include "hub/HubUpdate.h"
#include "hub/Messages.h"
#include "hub/surface/ControlSurface.h"

namespace vesk {

HubReleaseHooks::HubReleaseHooks(const HubDrive& drive, const HubLog& log, const CatalogueSession& catalogue,
                                 HubUpdateState& hubUpdate)
    : drive_(drive), log_(log), catalogue_(catalogue), hubUpdate_(hubUpdate), inPlace_(hubInPlaceUpdate()) {}

bool HubReleaseHooks::checkStaged(const std::string& stagingFolder, std::string& error) {
    // Known by the place (the staging inside the folder) and by the folder's
    // identity, so that no spelling of the hub's path lets a release past.
    const std::string folder = parentFolder(stagingFolder);
    if (drive_.hubFolder().empty() || stagingFolder != inPlaceFolders(folder).staging || !drive_.isHubFolder(folder))
        return true;
    const ManifestEntry& hubRelease = catalogue_.manifest().hubRelease;
    const std::string problem = hubSuccessorProblem(stagingFolder, hubRelease.version, catalogue_.verifiedBy());
    if (problem.empty()) return true;
    hubUpdate_.refusedRelease = hubReleaseKey(hubRelease);
    error = messages::notForThisMpc(problem);
    return false;
}

void HubReleaseHooks::afterInstall(CommandContext& context) {
    (void)context;
    for (const std::string& path : inPlace_.leftOut) log_.write(messages::logReleaseFileLeftOut(path));
}

void HubReleaseHooks::installed(CommandContext& context) { context.display.setText(kRestart, messages::restartNow); }

}  // namespace vesk
