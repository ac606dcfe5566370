#pragma once
// Where the hub will write when vesk-host loads it: its own folder (from
// MPC_PLUGIN_FOLDER, else found from the library's place, as the hub finds it)
// and the plug-ins folder around it; and whether that lies inside a source
// tree, where a trial run would litter the project.
#include <string>

namespace vesk::host {

// The hub's folder for a library at `libraryPath` (an absolute path), with the
// environment value of MPC_PLUGIN_FOLDER (may be null).
std::string hubFolderFor(const char* environmentValue, const std::string& libraryPath);

// The nearest folder at or above `folder` that holds ".git" (a work tree), or "".
std::string workTreeAround(const std::string& folder);

}  // namespace vesk::host
