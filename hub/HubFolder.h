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
[[nodiscard]] std::string ownLibraryPath();

// The search from an environment value (may be null) and a library path.
std::string findHubFolderFrom(const char* environmentValue, const std::string& libraryPath);
// The search as the hub runs it: MPC_PLUGIN_FOLDER, else from the library's place.
[[nodiscard]] std::string findHubFolder();
// A hub folder found under its retired name (hubs before this one moved their
// folder aside as a whole during their own update, and a cut between the two
// renames left only "<folder>.old", which the MPC still loads from): renamed
// back to its own name when that name is free, so that the next start, and
// every later update, find the hub where it belongs. The folder to use.
[[nodiscard]] std::string reclaimRetiredFolder(const std::string& folder);
// findHubFolder() computed once per process, shared by every hub instance.
const std::string& processHubFolder();

}  // namespace vesk
