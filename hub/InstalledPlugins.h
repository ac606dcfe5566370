#pragma once
// What is installed on the drive: each known plug-in's folder and the version
// in its "plugin.json".
#include <cstdint>
#include <string>

#include "catalogue/Manifest.h"
#include "config/KnownPlugins.h"

namespace vesk {

struct InstalledPlugin {
    std::string id;
    std::string version;  // empty: not installed
};

// The most of a plugin.json the hub reads; a larger one names no version.
constexpr std::uint64_t kLargestPluginJson = 65536;

// "Studio Vesk - VST - " followed by the display name.
std::string defaultFolderName(const KnownPlugin& row);

// The manifest entry's folder, or the default name when there is none or it is "-".
[[nodiscard]] std::string pluginFolderName(const KnownPlugin& row, const Manifest& manifest);

// The "version" text of pluginsFolder/folderName/plugin.json, or empty (also
// when it is no regular file: base/ReadRegularFile.h).
[[nodiscard]] std::string readInstalledVersion(const std::string& pluginsFolder, const std::string& folderName);

// -1 when version a is older than b, 0 when equal, 1 when newer.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace vesk
