#pragma once
// Where the hub lives: its own folder and the plug-ins folder around it.
#include <cstdint>
#include <string>

#include "base/Paths.h"

namespace vesk {

// Backslashes become slashes; trailing slashes go (the root stays "/").
std::string normaliseFolder(std::string folder);

// Path of the mapping that holds anchor in a /proc/<pid>/maps text file; empty when none.
std::string libraryPathFromMaps(const std::string& mapsPath, std::uintptr_t anchor);
// Full path of the hub's own shared library, or empty.
std::string ownLibraryPath();

// The search from an environment value (may be null) and a library path.
std::string findHubFolderFrom(const char* environmentValue, const std::string& libraryPath);
// The search as the hub runs it: MPC_PLUGIN_FOLDER, else from the library's place.
std::string findHubFolder();
// findHubFolder() computed once per process, shared by every hub instance.
const std::string& processHubFolder();

}  // namespace vesk
