#pragma once
// What can be read of an ELF file without loading it: the processor it is
// built for (class, machine, ARM float ABI), whether it is a shared library
// whose loadable parts are all in the file, a note section by name, and what
// the dynamic loader needs of the device to load it.
// Shared by the hub (which checks its own successor) and the tools.
// Little-endian files only (the MPC's processors); every offset is checked
// against the bytes given, so a damaged file gives an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::elf {

// Enough of the start of a file to read its ELF header.
constexpr std::size_t kElfHeaderBytes = 64;

// The machines of the header that the tools name.
constexpr std::uint16_t kMachineX86 = 3;
constexpr std::uint16_t kMachineArm = 40;
constexpr std::uint16_t kMachineX86_64 = 62;
constexpr std::uint16_t kMachineAarch64 = 183;
constexpr std::uint32_t kArmHardFloat = 0x400;  // EF_ARM_ABI_FLOAT_HARD in the flags

struct ElfIdentity {
    bool is64 = false;
    std::uint16_t machine = 0;
    std::uint32_t flags = 0;
};

// The float ABI bits of a 32-bit ARM header's flags (EF_ARM_ABI_FLOAT_SOFT | _HARD).
constexpr std::uint32_t kArmFloatAbiBits = 0x600;

// True when the bytes start with the ELF magic.
bool looksLikeElf(const void* data, std::size_t size);

// Reads class, byte order, machine and flags from the header.
[[nodiscard]] bool readElfIdentity(const void* data, std::size_t size, ElfIdentity& identity, std::string& error);

// "arm64", "arm32" (hard-float), "arm32-softfloat", "x86_64", "x86", or
// "machine N (32/64-bit)": the names the maker uses with --allow-processor.
std::string processorName(const ElfIdentity& identity);

// True for a shared library (ET_DYN) whose code and dynamic segments have
// their bytes within the bytes given: a debug file split off with
// objcopy --only-keep-debug keeps the segment table, with no bytes behind it.
[[nodiscard]] bool isLoadableSharedLibrary(const void* data, std::size_t size, std::string& error);

// The descriptor of the first note in the section called sectionName;
// found is false (and the result true) when the file has no such section.
[[nodiscard]] bool readElfNote(const void* data, std::size_t size, const std::string& sectionName, bool& found,
                               std::string& descriptor, std::string& error);

// One entry of the dynamic symbol table, as the loader sees it.
struct DynamicSymbol {
    std::string name;
    bool defined = false;   // in a section of this file (not SHN_UNDEF)
    bool global = false;    // STB_GLOBAL
    bool function = false;  // STT_FUNC
    bool visible = false;   // default or protected visibility
};

// What the dynamic loader reads to load a shared library: the libraries it
// names (DT_NEEDED), the version names it needs of them (DT_VERNEED, such as
// "GLIBC_2.17"), and its dynamic symbols (counted through DT_HASH or
// DT_GNU_HASH). Read through the dynamic segment, as the loader reads it,
// with its addresses mapped to file offsets by the loadable segments.
struct LoaderNeeds {
    std::vector<std::string> libraries;
    std::vector<std::string> versions;
    std::vector<DynamicSymbol> symbols;
};

// Fills needs from a shared library's bytes; false with the error, and needs
// empty, when its dynamic segment or the tables it names are damaged.
[[nodiscard]] bool readLoaderNeeds(const void* data, std::size_t size, LoaderNeeds& needs, std::string& error);

}  // namespace vesk::elf
