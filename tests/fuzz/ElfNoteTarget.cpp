// What vesk-publish reads of a library it does not load, on any bytes: the
// ELF header and the hub's build note. Every answer lies within the input,
// and a refusal always says why.
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tools/publish/ElfFile.h"

namespace vesk::fuzz {

int elfNoteTarget(const std::uint8_t* data, std::size_t size) {
    publish::ElfIdentity identity;
    std::string error;
    const bool header = publish::readElfIdentity(data, size, identity, error);
    FUZZ_CHECK(header || !error.empty());
    if (header) FUZZ_CHECK(!publish::processorName(identity).empty());

    bool found = false;
    std::string descriptor;
    error.clear();
    const bool read = publish::readElfNote(data, size, ".note.vesk.hub", found, descriptor, error);
    FUZZ_CHECK(read || !error.empty());
    FUZZ_CHECK(!read || header);
    if (read && found) FUZZ_CHECK(descriptor.size() <= size);
    if (!found) FUZZ_CHECK(descriptor.empty());
    return 0;
}

}  // namespace vesk::fuzz
