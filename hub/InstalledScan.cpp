// The hub's view of the drive: one probe per known plug-in, never a listing.
#include "hub/VeskHub.h"

namespace vesk {

void VeskHub::rescanInstalled() {
    installedVersions.clear();
    for (const KnownPlugin& row : knownPlugins) {
        InstalledPlugin plugin;
        plugin.id = row.id;
        // Without a plug-ins folder nothing is installed (not the root's folders).
        if (!pluginsFolder.empty())
            plugin.version = readInstalledVersion(pluginsFolder, vesk::pluginFolderName(row, manifest));
        installedVersions[row.id] = plugin;
    }
}

const std::string& VeskHub::installedVersion(const std::string& id) {
    InstalledPlugin& plugin = installedVersions[id];
    if (plugin.id.empty()) plugin.id = id;
    return plugin.version;
}

std::string VeskHub::pluginFolderName(int row) const { return vesk::pluginFolderName(knownPlugins[row], manifest); }

}  // namespace vesk
