/*
 * Decides whether the hub on the drive is already newer than the running one and whether the
 * catalogue's hub release was refused earlier, and describes how the hub's own folder is updated.
 */
#include "hub/HubUpdate.h"

#include "hub/HubDrive.h"
#include "hub/HubFolder.h"
#include "hub/HubLog.h"
#include "hub/InstalledPlugins.h"
#include "hub/Terms.h"
#include "hub/TrustRecord.h"

namespace vesk {

bool hubUpdateInstalled(const HubUpdateState& update, const HubDrive& drive) {
    if (update.installedThisSession) return true;
    const std::string& hubFolder = drive.hubFolder();
    if (hubFolder.empty()) return false;
    const std::string onDrive = readInstalledVersion(parentFolder(hubFolder), lastComponent(hubFolder));
    return !onDrive.empty() && compareVersions(hubVersion, onDrive) == -1;
}

// The fingerprint is part of the key, so another package under the same version number is not
// mistaken for the refused one.
std::string hubReleaseKey(const ManifestEntry& release) {
    return release.version + " " + packageForThisBuild(release).fingerprint;
}

bool hubReleaseRefused(const HubUpdateState& update, const Manifest& manifest) {
    return !update.refusedRelease.empty() && manifest.hasHub &&
           update.refusedRelease == hubReleaseKey(manifest.hubRelease);
}

InPlaceUpdate hubInPlaceUpdate() {
    InPlaceUpdate update;
    update.lastFile = "vesk_hub.so";
    update.ownNames = {lastComponent(termsRecordPath("")), kTrustRecordName, kHubLogName};
    return update;
}

}  // namespace vesk
