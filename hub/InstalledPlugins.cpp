/*
 * Reads plug-in versions straight from the drive and works out which folder a plug-in belongs in,
 * the catalogue's choice before the built-in name.
 */
#include "hub/InstalledPlugins.h"

#include <cstdio>

#include "installer/PackageFormat.h"
#include "installer/PluginJson.h"

namespace vesk {

std::string readWholeFile(const std::string& path, std::uint64_t limit) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "";
    std::string content;
    char buffer[65536];
    std::uint64_t total = 0;
    // Stops once the total passes limit, so an oversized file costs at most one buffer beyond it;
    // a file of exactly limit bytes is still returned.
    while (total <= limit) {
        std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got == 0) break;
        content.append(buffer, got);
        total += got;
    }
    std::fclose(file);
    if (total > limit) return "";
    return content;
}

std::string defaultFolderName(const KnownPlugin& row) {
    return std::string(kPluginFolderPrefix) + row.displayName;
}

std::string pluginFolderName(const KnownPlugin& row, const Manifest& manifest) {
    const ManifestEntry* entry = findManifestEntry(manifest, row.id);
    if (entry != nullptr && entry->folder != "-") return entry->folder;
    return defaultFolderName(row);
}

std::string readInstalledVersion(const std::string& pluginsFolder, const std::string& folderName) {
    // A missing or oversized file reaches the parser as empty text.
    std::string json = readWholeFile(pluginsFolder + "/" + folderName + "/plugin.json", 65536);
    return pluginJsonVersion(json);
}

}  // namespace vesk
