/*
 * Turns a known plug-in into its folder name and reads the installed version from the plugin.json
 * there, going to the drive on each call.
 */
#include "hub/InstalledPlugins.h"

#include "base/ReadRegularFile.h"
#include "installer/PackageFormat.h"
#include "installer/PluginJson.h"

namespace vesk {

std::string defaultFolderName(const KnownPlugin& row) { return std::string(kPluginFolderPrefix) + row.displayName; }

std::string pluginFolderName(const KnownPlugin& row, const Manifest& manifest) {
    // The lookup may find nothing, so the null test must stay ahead of entry->folder.
    const ManifestEntry* entry = findManifestEntry(manifest, row.id);
    if (entry != nullptr && entry->folder != "-") return entry->folder;
    return defaultFolderName(row);
}

std::string readInstalledVersion(const std::string& pluginsFolder, const std::string& folderName) {
    const FileContent json = readRegularFile(pluginsFolder + "/" + folderName + "/plugin.json", kLargestPluginJson);
    return pluginJsonVersion(json.bytes);
}

}  // namespace vesk
