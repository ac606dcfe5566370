// The install commands behind "action", "updateall" and "updatehub".
#include <algorithm>
#include <utility>

#include "hub/HubFolder.h"
#include "hub/VeskHub.h"
#include "installer/FileHelpers.h"
#include "installer/StagingSwap.h"

namespace vesk {

void VeskHub::installSelected() {
    const int row = selectedRow();
    const ManifestEntry* entry = findManifestEntry(manifest, knownPlugins[row].id);
    installBusy = true;
    progressBase = 0.0;
    progressSpan = 1.0;
    setProgress(0.0);
    if (entry == nullptr) {
        installBusy = false;
        setText(kInfo, std::string(knownPlugins[row].displayName) + " is not available yet.");
        return;
    }
    // A catalogue older than what is installed (an old signed one served
    // again, say) never takes a plug-in back to an older version.
    const std::string& onDrive = installedVersion(knownPlugins[row].id);
    if (!onDrive.empty() && compareVersions(onDrive, entry->version) == 1) {
        installBusy = false;
        setText(kInfo, std::string(knownPlugins[row].displayName) + ": installed " + onDrive + " is newer than " +
                           entry->version + ".");
        return;
    }
    const ManifestEntry chosen = *entry;
    bool installed = installPlugin(chosen, knownPlugins[row].displayName);
    installBusy = false;
    if (!installed) return;
    setProgress(1.0);
    rescanInstalled();
    refreshDisplay();
    setText(kInfo, std::string(knownPlugins[row].displayName) + " installed.");
    setText(kRestart, "RESTART YOUR MPC NOW");
}

void VeskHub::installAll() {
    std::vector<std::pair<std::uint64_t, int>> work;
    std::uint64_t total = 0;
    for (int row = 0; row < knownPluginCount; ++row) {
        if (!needsAction(row)) continue;
        std::uint64_t size = buildPackage(*findManifestEntry(manifest, knownPlugins[row].id)).size;
        work.emplace_back(size, row);
        total += size;
    }
    if (work.empty()) {
        setText(kInfo, "Nothing to install: all done.");
        refreshStates();
        return;
    }
    std::sort(work.begin(), work.end());

    installBusy = true;
    int installed = 0;
    int failed = 0;
    std::uint64_t done = 0;
    const std::size_t count = work.size();
    for (std::size_t j = 0; j < count; ++j) {
        if (stopRequested.load(std::memory_order_acquire)) break;
        const std::uint64_t size = work[j].first;
        const int row = work[j].second;
        if (total == 0) {
            progressBase = 0.0;
            progressSpan = 1.0;
        } else {
            progressBase = static_cast<double>(done) / static_cast<double>(total);
            progressSpan = static_cast<double>(size) / static_cast<double>(total);
        }
        setProgress(0.0);
        setText(kRestart, "Plugin " + std::to_string(j + 1) + " of " + std::to_string(count) + ": " +
                              knownPlugins[row].displayName);
        const ManifestEntry entry = *findManifestEntry(manifest, knownPlugins[row].id);
        if (installPlugin(entry, knownPlugins[row].displayName))
            ++installed;
        else
            ++failed;
        done += size;
    }

    progressBase = 0.0;
    progressSpan = 1.0;
    setProgress(1.0);
    installBusy = false;
    rescanInstalled();
    refreshDisplay();
    if (failed > 0)
        setText(kInfo, std::to_string(installed) + " installed, " + std::to_string(failed) +
                           " failed. Touch INSTALL MY PLUGINS to retry.");
    else
        setText(kInfo, std::to_string(installed) + " plugin(s) installed.");
    // An updated hub still waits for the restart, whatever this batch did.
    setText(kRestart, installed > 0 || hubUpdateInstalled() ? "RESTART YOUR MPC NOW" : "");
}

bool VeskHub::hubUpdateInstalled() {
    if (hubUpdatedThisSession) return true;
    if (hubFolder.empty()) return false;
    const std::string onDrive = readInstalledVersion(parentFolder(hubFolder), lastComponent(hubFolder));
    return !onDrive.empty() && compareVersions(hubVersion, onDrive) == -1;
}

// The running version never changes before the restart, so once a newer hub
// is in place the same release is never fetched and swapped in again.
std::string VeskHub::hubReleaseKey(const ManifestEntry& release) const {
    return release.version + " " + buildPackage(release).fingerprint;
}

bool VeskHub::hubReleaseRefused() const {
    return !refusedHubRelease.empty() && manifest.hasHub && refusedHubRelease == hubReleaseKey(manifest.hubRelease);
}

void VeskHub::updateHub() {
    if (hubUpdateInstalled()) {
        // An update cut short after its swap may have left its old version or
        // download beside the new one: clear them as the update would have.
        const InstallFolders folders = installFolders(pluginsFolder, lastComponent(hubFolder));
        removeTree(folders.retired);
        removeTree(folders.staging);
        removeTree(folders.plugin + ".dl");
        setText(kInfo, kHubUpdatedText);
        setText(kHub, kHubUpdatedText);
        return;
    }
    if (!manifest.hasHub || compareVersions(hubVersion, manifest.hubRelease.version) != -1) {
        setText(kInfo, "Vesk Hub is up to date");
        return;
    }
    const std::string notForThisMpc = "Vesk Hub " + manifest.hubRelease.version + " is not for this MPC. Nothing changed.";
    if (hubReleaseRefused()) {
        setText(kInfo, notForThisMpc);
        return;
    }
    ManifestEntry release = manifest.hubRelease;
    release.folder = lastComponent(hubFolder);
    if (!installPlugin(release, "Vesk Hub", true)) {
        if (hubReleaseRefused()) {
            setText(kInfo, notForThisMpc);
            refreshDisplay(false);
        }
        return;
    }
    hubUpdatedThisSession = true;
    setText(kHub, kHubUpdatedText);
}

}  // namespace vesk
