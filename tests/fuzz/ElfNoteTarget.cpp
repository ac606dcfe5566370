// What vesk-publish and the hub (checking its successor) read of a library
// they do not load, on any bytes: the ELF header, its segments and the hub's
// build note, and what the dynamic loader needs of a device to load it.
// Every answer lies within the input, and a refusal always says why.
#include <string>

#include "installer/ElfFile.h"
#include "installer/HubBuildNote.h"
#include "installer/PluginLoadCheck.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTargets.h"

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
    const bool read = elf::readElfNote(data, size, kHubBuildNoteSection, found, descriptor, error);
    FUZZ_CHECK(read || !error.empty());
    FUZZ_CHECK(!read || header);
    if (read && found) FUZZ_CHECK(descriptor.size() <= size);
    if (!found) FUZZ_CHECK(descriptor.empty());

    // The build note as the hub and the publisher take it: complete only
    // with all four names, each key a line of the descriptor.
    HubBuildNote note;
    error.clear();
    const BuildNoteRead noteRead = readHubBuildNote(data, size, note, error);
    FUZZ_CHECK((noteRead == BuildNoteRead::unreadable) == !read);
    FUZZ_CHECK((noteRead == BuildNoteRead::absent) == (read && !found));
    if (noteRead == BuildNoteRead::complete)
        FUZZ_CHECK(!note.origin.empty() && !note.keys.empty() && !note.version.empty() && !note.variant.empty());
    FUZZ_CHECK(note.keys.size() <= descriptor.size() / 4);
    std::size_t noteBytes = note.origin.size() + note.version.size() + note.variant.size();
    for (const std::string& key : note.keys) noteBytes += key.size();
    FUZZ_CHECK(noteBytes <= descriptor.size());

    error.clear();
    const bool loadable = elf::isLoadableSharedLibrary(data, size, error);
    FUZZ_CHECK(loadable || !error.empty());
    FUZZ_CHECK(!loadable || header);

    elf::LoaderNeeds needs;
    error.clear();
    const bool linked = elf::readLoaderNeeds(data, size, needs, error);
    FUZZ_CHECK(linked || !error.empty());
    FUZZ_CHECK(!linked || header);
    std::size_t textBytes = 0;
    for (const std::string& library : needs.libraries) textBytes += library.size();
    for (const std::string& version : needs.versions) textBytes += version.size();
    for (const elf::DynamicSymbol& symbol : needs.symbols) textBytes += symbol.name.size();
    FUZZ_CHECK(linked || textBytes == 0);
    // Each symbol takes 16 bytes or more of the input, each name one or more.
    FUZZ_CHECK(needs.symbols.size() <= size / 16);
    FUZZ_CHECK(needs.libraries.size() <= size);
    FUZZ_CHECK(needs.versions.size() <= size);
    const std::string problem = pluginLoadProblem(data, size, "2.28");
    FUZZ_CHECK(linked || !problem.empty());
    return 0;
}

}  // namespace vesk::fuzz
