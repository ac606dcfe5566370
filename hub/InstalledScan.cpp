// The hub's view of the drive: one probe per known plug-in, never a listing.
#include "hub/InstalledScan.h"

#include "hub/HubDrive.h"

namespace vesk {

void InstalledScan::rescan(const Manifest& manifest) {
    const std::string& pluginsFolder = drive_.pluginsFolder();
    installedVersions_.clear();
    for (const KnownPlugin& row : knownPlugins) {
        InstalledPlugin plugin;
        plugin.id = row.id;
        // Without a plug-ins folder nothing is installed (not the root's folders).
        if (!pluginsFolder.empty())
            plugin.version = readInstalledVersion(pluginsFolder, pluginFolderName(row, manifest));
        installedVersions_[row.id] = plugin;
    }
}

const std::string& InstalledScan::installedVersion(const std::string& id) {
    InstalledPlugin& plugin = installedVersions_[id];
    if (plugin.id.empty()) plugin.id = id;
    return plugin.version;
}

}  // namespace vesk
