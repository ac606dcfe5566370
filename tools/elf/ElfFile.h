#pragma once
// The ELF reading the tools share (installer/ElfFile.h), and how they name
// the processor a build of the hub loads.
#include <string>

#include "installer/ElfFile.h"

namespace vesk::elf {

// The processor name a build of the hub loads: "arm64" or "arm32".
bool fitsBuild(const ElfIdentity& identity, const std::string& build);

}  // namespace vesk::elf
