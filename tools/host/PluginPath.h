#pragma once
// What a plug-in path on the command line names: a library, or a bundle
// folder ("ProM.vst/") holding one.
#include <string>

namespace vesk::host {

// The library to load for `path`: the path itself unless it is a folder; in a
// folder the library named after it ("ProM.vst" holds "ProM.so"), else its
// only library (searched three levels deep). False with the reason when a
// folder holds none or several.
[[nodiscard]] bool pluginLibrary(const std::string& path, std::string& library, std::string& error);

}  // namespace vesk::host
