#pragma once
// The commands the user can touch, as the worker runs them. Each one names
// the owners it touches; none of them keeps state of its own between
// commands, except the uninstall's arming. Each reports its outcome itself
// on "info" and in the log. Worker thread only, with the drive lock held by
// every command that changes the drive (all but the check).
#include <atomic>
#include <cstdint>
#include <string>

#include "catalogue/Manifest.h"
#include "installer/InPlaceSwap.h"

namespace vesk {

class CatalogueSession;
class HubDisplay;
class HubDrive;
class StatusDisplay;
class StopSignal;
struct HubUpdateState;

// Records the acceptance of the terms.
void acceptTerms(HubDisplay& display, HubDrive& drive, StatusDisplay& status);

// The first touch of "uninstall" arms it for the selected row; a second one
// within 10 seconds removes the plug-in, its presets backed up first.
struct UninstallArming {
    std::int32_t row = -1;
    std::int64_t deadline = 0;
};
// The folder is renamed aside (kAsideFolderSuffix in hub/HubDrive.h) before it is removed, so
// that a power cut never leaves a half-removed plug-in under its own name; a
// stop (the hub's close) ends the backup, which is then removed, or the
// removal, whose rest the next start-up removes.
void uninstallSelected(HubDisplay& display, HubDrive& drive, const Manifest& manifest, UninstallArming& arming,
                       StatusDisplay& status, const StopSignal* stop = nullptr);

// What installing touches: the display, the drive, the catalogue (its client,
// its stop, the held catalogue), the hub's own update, and the hub's closing.
struct InstallContext {
    HubDisplay& display;
    HubDrive& drive;
    CatalogueSession& catalogue;
    HubUpdateState& hubUpdate;
    const std::atomic<bool>& stopRequested;
};

// Installs or updates one plug-in from its catalogue entry. ownRelease: the
// hub's own release, the one entry that may go into the hub's folder; it
// asks for the restart itself, where the plug-in commands ask once for all.
bool installPlugin(InstallContext& context, const ManifestEntry& entry, const std::string& displayName,
                   bool ownRelease = false);
// The package in numbered 16 MiB chunks (installPlugin's second path).
bool downloadInParts(InstallContext& context, const ManifestEntry& entry, const std::string& displayName,
                     const PackageInfo& package, const std::string& url, bool ownRelease);

// Logs the files of the hub's release that its update left out.
void logLeftOut(const HubDrive& drive, const InPlaceUpdate& update);

void installSelected(InstallContext& context, StatusDisplay& status);
void installAll(InstallContext& context, StatusDisplay& status);
void updateHub(InstallContext& context, StatusDisplay& status);

}  // namespace vesk
