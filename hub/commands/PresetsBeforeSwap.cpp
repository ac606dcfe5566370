// Before a swap: the hub's release checked, the presets backed up.
#include "hub/commands/PresetsBeforeSwap.h"

#include "base/Paths.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDrive.h"
#include "hub/HubSuccessor.h"
#include "hub/HubUpdate.h"
#include "hub/Messages.h"
#include "installer/FileHelpers.h"
#include "installer/InPlaceSwap.h"

namespace vesk {

PresetsBeforeSwap::PresetsBeforeSwap(const HubDrive& drive, const CatalogueSession& catalogue,
                                     HubUpdateState& hubUpdate, std::string displayName, const StopSignal* stop)
    : drive_(drive), catalogue_(catalogue), hubUpdate_(hubUpdate), displayName_(std::move(displayName)), stop_(stop) {}

bool PresetsBeforeSwap::checkStaged(const std::string& stagingFolder, std::string& error) {
    // Only the hub's own release goes into its folder (other entries naming
    // it are refused before anything is fetched).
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

bool PresetsBeforeSwap::run(const std::string& pluginFolder, std::string& error) {
    std::string presets = pluginFolder + "/Presets";
    if (!isDirectory(presets)) return true;
    if (drive_.backUpPresets(presets, displayName_, stop_)) return true;
    error = messages::cannotBackUpPresets;
    return false;
}

}  // namespace vesk
