#pragma once
// Small ELF files for tests of what vesk-publish and the hub read without
// loading a library: a header naming a processor, a dynamic section with what
// the dynamic loader needs (libraries, version names, dynamic symbols) and,
// when asked, a ".note.vesk.hub" section with a hub's build settings, as the
// hub library carries it.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::test {

enum class ElfMachine { Arm64, Arm32HardFloat, Arm32SoftFloat, X86_64 };

// How the file's dynamic symbols hold VSTPluginMain.
enum class ElfEntry { Function, Object, Undefined, Local, Missing };

// What the dynamic section asks of the loader. By default a plug-in as the
// hub is built: it needs libc.so.6 at the machine's first C library version
// (GLIBC_2.17 on arm64, GLIBC_2.4 on arm32, GLIBC_2.2.5 on x86_64) and
// exports VSTPluginMain as a function; its symbols are counted by DT_HASH.
struct ElfLinkage {
    std::vector<std::string> needed{"libc.so.6"};
    std::vector<std::string> versions;  // needed of the first library, besides the first version
    ElfEntry entry = ElfEntry::Function;
    bool gnuHash = false;  // count the symbols by DT_GNU_HASH, as GNU ld's default
};

// An ELF shared object for machine, with a code and a dynamic segment in the
// file; with noteText, a note section holding it
// ("origin=...\nkey=...\nversion=...\nvariant=release\n"). debugOnly: the
// segments' bytes are not in the file, as in a debug file split off a library.
std::string elfFile(ElfMachine machine, const std::string& noteText = std::string(), bool debugOnly = false,
                    const ElfLinkage& linkage = ElfLinkage());

// The note text of a hub built with these settings.
std::string hubNoteText(const std::string& origin, const std::string& keyHex, const std::string& version,
                        const std::string& variant = "release");

}  // namespace vesk::test
