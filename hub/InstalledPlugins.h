#pragma once
// What is installed on the drive: each known plug-in's folder and the version
// in its "plugin.json".
#include <cstdint>
#include <string>

#include "config/KnownPlugins.h"
#include "catalogue/Manifest.h"

namespace vesk {

struct InstalledPlugin {
    std::string id;
    std::string version;  // empty: not installed
};

// The whole file, or empty when it cannot be opened or is larger than limit.
std::string readWholeFile(const std::string& path, std::uint64_t limit);

// "Studio Vesk - VST - " followed by the display name.
std::string defaultFolderName(const KnownPlugin& row);

// The manifest entry's folder, or the default name when there is none or it is "-".
std::string pluginFolderName(const KnownPlugin& row, const Manifest& manifest);

// The "version" text of pluginsFolder/folderName/plugin.json, or empty.
std::string readInstalledVersion(const std::string& pluginsFolder, const std::string& folderName);

// -1 when version a is older than b, 0 when equal, 1 when newer.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace vesk
