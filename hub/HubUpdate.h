#pragma once
// The hub's own update in this session: whether a newer hub waits for the
// restart, and which catalogue release was found unfit to replace this one.
// Worker thread only.
#include <cstdint>
#include <string>

#include "catalogue/Manifest.h"
#include "installer/InPlaceSwap.h"

namespace vesk {

class HubDrive;

extern const char* const hubVersion;  // "1.2.2"
// The same as the host reads it: major * 1000 + minor * 100 + patch (1202).
extern const std::int32_t hubVstVersion;

struct HubUpdateState {
    bool installedThisSession = false;
    std::string refusedRelease;  // hubReleaseKey of the refused release, or empty
};

// A newer hub is in place (installed in this session, or found in the hub's
// folder) and waits for the restart.
[[nodiscard]] bool hubUpdateInstalled(const HubUpdateState& update, const HubDrive& drive);
// The running version never changes before the restart, so once a newer hub
// is in place the same release is never fetched and swapped in again.
[[nodiscard]] std::string hubReleaseKey(const ManifestEntry& release);
// The catalogue's hub release was staged in this session and found unfit to
// replace this hub: it is not offered again.
[[nodiscard]] bool hubReleaseRefused(const HubUpdateState& update, const Manifest& manifest);

// The hub's own update goes in place of its folder (installer/InPlaceSwap.h):
// its library, which the workstation loads, renamed in last; what the hub
// itself keeps there (the terms record, the trust record, the log) never
// taken from a release, replaced or removed.
[[nodiscard]] InPlaceUpdate hubInPlaceUpdate();

}  // namespace vesk
