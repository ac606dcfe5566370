/*
 * Compares an ELF file's processor name with a build's, exactly.
 */
#include "tools/elf/ElfFile.h"

namespace vesk::elf {

bool fitsBuild(const ElfIdentity& identity, const std::string& build) { return processorName(identity) == build; }

}  // namespace vesk::elf
