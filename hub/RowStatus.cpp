/*
 * Turns one plug-in's catalogue entry, installed version and catalogue state into its row. The
 * offer test comes first, and the state, the need for action and the text all follow from it.
 */
#include "hub/RowStatus.h"
#include "hub/Messages.h"

#include "hub/InstalledPlugins.h"

namespace vesk {

bool isOffered(const ManifestEntry& entry) {
    const PackageInfo& package = packageForThisBuild(entry);
    return !package.url.empty() && package.url != "-" && package.fingerprint.size() == 128;
}

RowStatus rowStatus(const ManifestEntry* entry, const std::string& installed, bool catalogueHeld) {
    RowStatus row;
    const bool offered = catalogueHeld && entry != nullptr && isOffered(*entry);
    // Only a result of -1 makes an update; an installed version equal to or newer than the offered
    // one stays "Installed".
    const bool older = offered && !installed.empty() && compareVersions(installed, entry->version) == -1;
    row.state = installed.empty() ? kStateToInstall : older ? kStateUpdate : kStateInstalled;
    row.needsAction = offered && (installed.empty() || older);

    const std::string installedText = messages::installedVersion(installed);
    // Tested first because offered is also false without a catalogue, and the row would otherwise
    // read "Coming soon".
    if (!catalogueHeld)
        row.text = installed.empty() ? messages::notInstalled : installedText;
    else if (!offered || entry->version == "-")
        row.text = installed.empty() ? messages::comingSoon : installedText;
    else if (installed.empty())
        row.text = messages::notInstalled;
    else if (older)
        row.text = messages::updateWaiting(installed, entry->version);
    else
        row.text = installedText;
    return row;
}

}  // namespace vesk
