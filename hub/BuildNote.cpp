// The hub's build settings (catalogue origin, manifest key, own version) as
// an ELF note laid out as installer/HubBuildNote.h says, so vesk-publish can
// refuse a hub built for another catalogue without loading it: such a hub
// would check the wrong server with the wrong key and never update again.
// Compiled into each hub library itself, not into a static library, so the
// linker always keeps it.
#include <cstdint>

#include "config/BuildSettings.h"
#include "installer/HubBuildNote.h"

#ifdef VESK_HUB_NOTE_TESTING
#define VESK_HUB_NOTE_VARIANT "testing"  // origin and key may come from the environment
#else
#define VESK_HUB_NOTE_VARIANT "release"
#endif

// The build's own settings; the tests build hub releases that differ in one
// of them, to see each refused as the successor of the running hub.
#ifndef VESK_HUB_NOTE_ORIGIN
#define VESK_HUB_NOTE_ORIGIN VESK_BUILD_SERVER_ORIGIN
#endif
// One line "key=..." per key the hub trusts, oldest first.
#ifndef VESK_HUB_NOTE_KEY_LINES
#ifdef VESK_HUB_NOTE_KEY
#define VESK_HUB_NOTE_KEY_LINES "key=" VESK_HUB_NOTE_KEY "\n"
#else
#define VESK_HUB_NOTE_KEY_LINES VESK_BUILD_MANIFEST_KEY_NOTE
#endif
#endif
#ifndef VESK_HUB_NOTE_VERSION
#define VESK_HUB_NOTE_VERSION VESK_BUILD_HUB_VERSION
#endif

#define VESK_HUB_NOTE_TEXT                                                                       \
    "origin=" VESK_HUB_NOTE_ORIGIN "\n" VESK_HUB_NOTE_KEY_LINES "version=" VESK_HUB_NOTE_VERSION \
    "\nvariant=" VESK_HUB_NOTE_VARIANT "\n"

namespace {

// The layout of an ELF note: sizes and type, then the owner's name and the
// descriptor, each padded to 4 bytes.
struct HubNote {
    std::uint32_t nameSize;
    std::uint32_t descriptorSize;
    std::uint32_t type;
    char name[8];
    char descriptor[(sizeof(VESK_HUB_NOTE_TEXT) + 3) / 4 * 4];
};

__attribute__((used, section(VESK_HUB_BUILD_NOTE_SECTION), aligned(4)))
const HubNote hubNote = {5, sizeof(VESK_HUB_NOTE_TEXT), 1, "Vesk", VESK_HUB_NOTE_TEXT};

}  // namespace
