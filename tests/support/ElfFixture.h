#pragma once
// Small ELF files for tests of what vesk-publish reads without loading a
// library: a header naming a processor and, when asked, a ".note.vesk.hub"
// section with a hub's build settings, as the hub library carries it.
#include <cstdint>
#include <string>

namespace vesk::test {

enum class ElfMachine { Arm64, Arm32HardFloat, Arm32SoftFloat, X86_64 };

// An ELF shared object for machine, with a code and a dynamic segment in the
// file; with noteText, a note section holding it
// ("origin=...\nkey=...\nversion=...\nvariant=release\n"). debugOnly: the
// segments' bytes are not in the file, as in a debug file split off a library.
std::string elfFile(ElfMachine machine, const std::string& noteText = std::string(), bool debugOnly = false);

// The note text of a hub built with these settings.
std::string hubNoteText(const std::string& origin, const std::string& keyHex, const std::string& version,
                        const std::string& variant = "release");

}  // namespace vesk::test
