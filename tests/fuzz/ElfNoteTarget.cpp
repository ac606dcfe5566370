// What vesk-publish and the hub (checking its successor) read of a library
// they do not load, on any bytes: the ELF header, its segments and the hub's
// build note. Every answer lies within the input, and a refusal always says
// why.
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tools/elf/ElfFile.h"

namespace vesk::fuzz {

int elfNoteTarget(const std::uint8_t* data, std::size_t size) {
    elf::ElfIdentity identity;
    std::string error;
    const bool header = elf::readElfIdentity(data, size, identity, error);
    FUZZ_CHECK(header || !error.empty());
    if (header) FUZZ_CHECK(!elf::processorName(identity).empty());

    bool found = false;
    std::string descriptor;
    error.clear();
    const bool read = elf::readElfNote(data, size, ".note.vesk.hub", found, descriptor, error);
    FUZZ_CHECK(read || !error.empty());
    FUZZ_CHECK(!read || header);
    if (read && found) FUZZ_CHECK(descriptor.size() <= size);
    if (!found) FUZZ_CHECK(descriptor.empty());

    error.clear();
    const bool loadable = elf::isLoadableSharedLibrary(data, size, error);
    FUZZ_CHECK(loadable || !error.empty());
    FUZZ_CHECK(!loadable || header);
    return 0;
}

}  // namespace vesk::fuzz
