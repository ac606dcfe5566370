// What the user sees of the catalogue: a state per known plug-in, the
// selected plug-in's status, the hub line, the summary and the guide step.
#include "config/Settings.h"
#include "hub/Terms.h"
#include "hub/VeskHub.h"

namespace vesk {

bool VeskHub::isOffered(const ManifestEntry& entry) const {
    const PackageInfo& package = buildPackage(entry);
    return !package.url.empty() && package.url != "-" && package.fingerprint.size() == 128;
}

bool VeskHub::needsAction(int row) {
    const ManifestEntry* entry = findManifestEntry(manifest, knownPlugins[row].id);
    if (entry == nullptr || !isOffered(*entry)) return false;
    const std::string& installed = installedVersion(knownPlugins[row].id);
    if (installed.empty()) return true;
    return compareVersions(installed, entry->version) == -1;
}

std::string VeskHub::pluginStatusText(int row) {
    const std::string& installed = installedVersion(knownPlugins[row].id);
    if (!manifestLoaded) return installed.empty() ? "Not installed" : "Installed " + installed;

    const ManifestEntry* entry = findManifestEntry(manifest, knownPlugins[row].id);
    if (entry == nullptr || entry->version == "-" || !isOffered(*entry))
        return installed.empty() ? "Coming soon" : "Installed " + installed;
    if (installed.empty()) return "Not installed";
    if (compareVersions(installed, entry->version) == -1) return "Update " + installed + " > " + entry->version;
    return "Installed " + installed;
}

void VeskHub::refreshDisplay(bool showInfo) {
    setText(kStatus, pluginStatusText(selectedRow()));

    std::int32_t updates = 0;
    for (int row = 0; row < knownPluginCount; ++row) {
        const ManifestEntry* entry = findManifestEntry(manifest, knownPlugins[row].id);
        const std::string& installed = installedVersion(knownPlugins[row].id);
        if (entry != nullptr && isOffered(*entry) && !installed.empty() &&
            compareVersions(installed, entry->version) == -1)
            ++updates;
    }
    updateCount = updates;

    std::string hubLine = std::string("Vesk Hub ") + hubVersion;
    if (hubUpdateInstalled())
        hubLine = kHubUpdatedText;
    else if (manifestLoaded && manifest.hasHub && isOffered(manifest.hubRelease) && !hubReleaseRefused() &&
             compareVersions(hubVersion, manifest.hubRelease.version) == -1)
        hubLine = "Update " + manifest.hubRelease.version + " available";
    setText(kHub, hubLine);

    if (manifestLoaded && showInfo) {
        if (updateCount > 0)
            setText(kInfo, std::to_string(updateCount) + " update(s) ready");
        else
            setText(kInfo, "Connected to " + serverHost());
    }
    refreshStates();
}

void VeskHub::refreshStates() {
    int toInstall = 0;
    if (manifestLoaded)
        for (int row = 0; row < knownPluginCount; ++row)
            if (needsAction(row)) ++toInstall;

    for (int row = 0; row < knownPluginCount; ++row) {
        const std::string& installed = installedVersion(knownPlugins[row].id);
        const ManifestEntry* entry = findManifestEntry(manifest, knownPlugins[row].id);
        std::int32_t state = kStateInstalled;
        if (installed.empty())
            state = kStateToInstall;
        else if (manifestLoaded && entry != nullptr && isOffered(*entry) &&
                 compareVersions(installed, entry->version) == -1)
            state = kStateUpdate;
        setListValueIfChanged(kFirstState + row, state);
    }

    setText(kAccepted, termsAccepted ? "Licence agreement accepted" : "Not accepted yet (page INSTALL)");

    std::int32_t step = !termsAccepted ? kStepAccept : (toInstall > 0 ? kStepInstall : kStepReady);
    setListValueIfChanged(kStep, step);
    setText(kGuide, guideText()[static_cast<std::size_t>(step)]);

    setText(kSummary, toInstall > 0 ? std::to_string(toInstall) + " to install" : "all installed");
}

}  // namespace vesk
