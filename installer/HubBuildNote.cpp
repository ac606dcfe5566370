#include "installer/HubBuildNote.h"

#include "base/SplitFields.h"
#include "installer/ElfFile.h"

namespace vesk {

bool parseHubBuildNote(const std::string& text, HubBuildNote& note) {
    note = HubBuildNote{};
    for (const std::string& line : splitLines(text)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "origin")
            note.origin = value;
        else if (name == "key")
            note.keys.push_back(value);
        else if (name == "version")
            note.version = value;
        else if (name == "variant")
            note.variant = value;
    }
    return !note.origin.empty() && !note.keys.empty() && !note.version.empty() && !note.variant.empty();
}

BuildNoteRead readHubBuildNote(const void* data, std::size_t size, HubBuildNote& note, std::string& error) {
    note = HubBuildNote{};
    bool found = false;
    std::string descriptor;
    if (!elf::readElfNote(data, size, kHubBuildNoteSection, found, descriptor, error)) return BuildNoteRead::unreadable;
    if (!found) return BuildNoteRead::absent;
    return parseHubBuildNote(descriptor, note) ? BuildNoteRead::complete : BuildNoteRead::incomplete;
}

}  // namespace vesk
