#pragma once
// The tools' names for the builds they publish and check: "arm64", "arm32",
// or "any" (one package for both processors an MPC may have). A library's
// processor is named by elf::processorName (installer/ElfFile.h).
#include <string>

namespace vesk::elf {

// True when a library built for processor belongs in build.
[[nodiscard]] bool fitsBuild(const std::string& processor, const std::string& build);

// The processors a build takes, for a message: "arm64 or arm32" for "any".
std::string buildProcessors(const std::string& build);

}  // namespace vesk::elf
