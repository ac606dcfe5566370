#pragma once
// What one known plug-in's row shows, from three facts: its catalogue entry
// (null when the catalogue names none), the version installed (empty: none)
// and whether a verified catalogue is held. Pure: the same facts always give
// the same row.
#include <string>

#include "catalogue/Manifest.h"
#include "hub/surface/ControlSurface.h"

namespace vesk {

struct RowStatus {
    PluginState state = kStateToInstall;  // the row's state parameter
    std::string text;                     // "status" while the row is selected
    bool needsAction = false;             // an install would bring it a version
};

// An entry whose build package can be downloaded: a URL (not "-") and a
// fingerprint of 128 hex digits.
[[nodiscard]] bool isOffered(const ManifestEntry& entry);

// Not installed: "To install", and needs an install when offered. Installed:
// "Update" when a held catalogue offers a newer version, else "Installed".
// The text says "Coming soon" for a plug-in the catalogue does not offer yet.
[[nodiscard]] RowStatus rowStatus(const ManifestEntry* entry, const std::string& installed, bool catalogueHeld);

}  // namespace vesk
