// Before a swap: the hub's records kept, its release checked, the presets backed up.
#include "hub/commands/PresetsBeforeSwap.h"

#include <sys/stat.h>

#include "hub/CatalogueSession.h"
#include "hub/HubDrive.h"
#include "hub/HubSuccessor.h"
#include "hub/HubUpdate.h"
#include "hub/Messages.h"
#include "hub/TrustRecord.h"
#include "installer/FileHelpers.h"

namespace vesk {

PresetsBeforeSwap::PresetsBeforeSwap(const HubDrive& drive, const CatalogueSession& catalogue,
                                     HubUpdateState& hubUpdate, std::string displayName)
    : drive_(drive), catalogue_(catalogue), hubUpdate_(hubUpdate), displayName_(std::move(displayName)) {}

namespace {

// The hub's own folder also holds what the hub wrote there: its log and the
// records of the accepted terms and of the catalogues' trust. A release
// package does not carry them, so they move into the new version before it
// replaces the old one.
bool keepHubRecords(const std::string& oldFolder, const std::string& staged, std::string& error) {
    for (const char* name : {"licence-accepted.txt", kTrustRecordName, "hub_log.txt", "hub_log.txt.1"}) {
        const std::string from = oldFolder + "/" + name;
        const std::string to = staged + "/" + name;
        struct stat status {};
        if (lstat(from.c_str(), &status) != 0 || lstat(to.c_str(), &status) == 0) continue;
        if (!copyTree(from, to)) {
            error = messages::cannotKeepHubRecords;
            return false;
        }
    }
    return true;
}

}  // namespace

bool PresetsBeforeSwap::checkStaged(const std::string& stagingFolder, std::string& error) {
    // Only the hub's own release goes into its folder (other entries naming
    // it are refused before anything is fetched).
    const std::string& hubFolder = drive_.hubFolder();
    if (hubFolder.empty() || stagingFolder != hubFolder + ".part") return true;
    const ManifestEntry& hubRelease = catalogue_.manifest().hubRelease;
    const std::string problem = hubSuccessorProblem(stagingFolder, hubRelease.version, catalogue_.verifiedBy());
    if (problem.empty()) return true;
    hubUpdate_.refusedRelease = hubReleaseKey(hubRelease);
    error = messages::notForThisMpc(problem);
    return false;
}

bool PresetsBeforeSwap::run(const std::string& pluginFolder, std::string& error) {
    // The old hub may also be in its retired folder, after a swap cut short.
    const std::string& hubFolder = drive_.hubFolder();
    const bool hubsOwn = pluginFolder == hubFolder || pluginFolder == hubFolder + ".old";
    if (hubsOwn && !keepHubRecords(pluginFolder, hubFolder + ".part", error)) return false;
    std::string presets = pluginFolder + "/Presets";
    if (!isDirectory(presets)) return true;
    if (drive_.backUpPresets(presets, displayName_)) return true;
    error = messages::cannotBackUpPresets;
    return false;
}

}  // namespace vesk
