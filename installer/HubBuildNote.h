#pragma once
// The hub's build note: the settings a hub library is built with, carried in
// an ELF note so that they can be read without loading the library. The
// hub reads its own and its successor's (hub/HubSuccessor.h); vesk-publish
// refuses to publish a hub built for another catalogue. hub/BuildNote.cpp
// writes it into each hub library.
//
// Layout: a note in the section kHubBuildNoteSection whose descriptor is
// text, one "name=value" line each: "origin" (the catalogue's origin),
// "key" (a public key that may sign the manifest, 64 lower-case hex digits;
// one line each, oldest first), "version" (the hub's own) and "variant"
// ("release", or "testing": origin and key may then come from the
// environment).
#include <cstddef>
#include <string>
#include <vector>

// A macro as well, for the section attribute that places the note.
#define VESK_HUB_BUILD_NOTE_SECTION ".note.vesk.hub"

namespace vesk {

constexpr const char* kHubBuildNoteSection = VESK_HUB_BUILD_NOTE_SECTION;

struct HubBuildNote {
    std::string origin;
    std::vector<std::string> keys;  // as written, in the note's order
    std::string version;
    std::string variant;
};

// Reads the lines of a note's descriptor into note (emptied first). A line
// without "=" or with another name is passed over; of a name given twice
// other than "key", the last counts. True when the note names an origin, a
// key, a version and a variant.
[[nodiscard]] bool parseHubBuildNote(const std::string& text, HubBuildNote& note);

enum class BuildNoteRead {
    complete,
    absent,      // no such section: not a hub library
    incomplete,  // the note lacks one of its four names
    unreadable,  // the ELF file is damaged (error says how)
};

// Finds and parses the note in an ELF file's bytes; note holds what was
// read of it.
[[nodiscard]] BuildNoteRead readHubBuildNote(const void* data, std::size_t size, HubBuildNote& note,
                                             std::string& error);

}  // namespace vesk
