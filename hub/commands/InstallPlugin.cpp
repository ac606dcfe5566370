// Installing or updating one plug-in from its catalogue entry.
#include <cstdint>

#include "installer/InPlaceSwap.h"
#include "installer/InstallPackage.h"
#include "installer/StagingSwap.h"
#include "installer/PackageFormat.h"
#include "hub/commands/PresetsBeforeSwap.h"
#include "hub/Messages.h"
#include "config/Settings.h"
#include "hub/RetryReport.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/Outcome.h"
#include "hub/HubDrive.h"
#include "hub/HubUpdate.h"
#include "hub/RowStatus.h"
#include "hub/commands/Commands.h"

namespace vesk {

namespace {

// Installs or updates one entry: a chain of checks on the entry, the target folder and the
// package's URL, each ending the install with a message, then a download into memory and a
// handover to the installer. A URL ending in a slash leaves this path for downloadInParts. The
// installer gets the presets backup as its step before the swap, and for the hub's own release
// also the in-place record. A URL counts as the catalogue server's only if it equals the origin or
// continues it with a slash, so a longer host name that merely begins with the origin is refused.
bool liesOnCatalogueServer(const std::string& url) {
    const std::string& origin = serverOrigin();
    if (url == origin) return true;
    return url.size() > origin.size() && url.compare(0, origin.size(), origin) == 0 && url[origin.size()] == '/';
}

}  // namespace

// Reads the list the installer call leaves in the record, so it belongs after that call; an empty
// list logs nothing.
void logLeftOut(const HubDrive& drive, const InPlaceUpdate& update) {
    for (const std::string& path : update.leftOut) drive.writeLog(messages::logReleaseFileLeftOut(path));
}

// Returns true only once the package is installed. The refusals made here tell their reason before
// returning false, so a caller need not add one. ownRelease opens the hub's own folder as a
// target, selects the in-place update and asks for a restart.
bool installPlugin(CommandContext& context, const ManifestEntry& entry, const std::string& displayName,
                   bool ownRelease) {
    HubDisplay& display = context.display;
    const HubDrive& drive = context.drive;
    const std::string& pluginsFolder = drive.pluginsFolder();
    if (!isOffered(entry)) {
        display.setText(kInfo, messages::notAvailableYet(displayName));
        return false;
    }
    // The name is checked before it is joined to any path below.
    if (!isValidFolderName(entry.folder)) {
        display.setText(kInfo, messages::badFolderName(displayName));
        return false;
    }
    // With an empty plug-ins folder the joined path would start at the root of the file system.
    if (pluginsFolder.empty()) {
        display.setText(kInfo, messages::cannotWrite(displayName));
        return false;
    }
    // An ordinary entry that names the hub's folder would replace the running hub, so only
    // ownRelease may pass.
    if (!ownRelease && drive.isHubFolder(pluginsFolder + "/" + entry.folder)) {
        tellOutcome(display, drive, messages::badFolderName(displayName), messages::logFolderIsTheHubs(displayName));
        return false;
    }
    // A swap cut between its two renames left the old version only in ".old".
    if (restoreRetired(installFolders(pluginsFolder, entry.folder)))
        drive.writeLog(messages::logRestored(entry.folder));
    const PackageInfo& package = buildPackage(entry);
    display.setText(kInfo, messages::downloading(displayName, package.size));

    // A path such as "/p/a" gets the origin in front; anything else is kept as written and must
    // pass the check below. "//other/a" also gets the origin, so it cannot lead to another host.
    std::string url = !package.url.empty() && package.url[0] == '/' ? serverOrigin() + package.url : package.url;
    if (!liesOnCatalogueServer(url)) {
        display.setText(kInfo, messages::refusedOutside(serverHost()));
        return false;
    }
    // Decided before the ceiling test, which therefore limits only packages fetched in one piece.
    if (package.url.back() == '/') return downloadInParts(context, entry, displayName, package, url, ownRelease);
    if (package.size > kOnePieceCeilingBytes) {
        tellOutcome(display, drive, messages::tooBigForOnePiece(displayName),
                    messages::logTooBigForOnePiece(displayName, package.size, kOnePieceCeilingBytes));
        return false;
    }

    std::string error;
    long status = 0;
    bool good = false;
    {
        // The inner block frees the package's memory before a failed download is reported or the
        // success is logged.
        std::vector<std::uint8_t> body;
        // Within the ceiling above, whatever the catalogue says.
        const std::size_t maxBytes = static_cast<std::size_t>(package.size + 1024);
        // The package's size is known: room for all of it up front spares
        // growing the body (and copying it) while it arrives; a transfer cut
        // short goes on from the bytes it holds.
        FetchRequest request;
        request.url = url;
        request.timeoutMilliseconds = transferTimeLimitMs(300);
        request.maxBytes = maxBytes;
        request.expectedBytes = package.size;
        request.lowSpeedSeconds = 30;  // nothing for half a minute: the link is gone
        request.stop = &context.catalogue.transferStop();
        RetryReport report(display, drive, displayName, messages::downloading(displayName, package.size));
        const FetchResult result =
            fetchResumable(context.catalogue.client(), request, body, packageRetrySettings(), &report);
        status = result.status;
        error = result.detail;
        // The length must match exactly: for a size of 5000, a body of 5001 bytes fits maxBytes
        // but fails here, as does one of 4999.
        good = status == 200 && static_cast<std::uint64_t>(body.size()) == package.size;
        if (good) {
            display.setText(kInfo, messages::installing(displayName));
            const StopSignal* stop = &context.catalogue.transferStop();
            PresetsBeforeSwap backup(drive, context.catalogue, context.hubUpdate, displayName, stop);
            InstallFailure installFailure;
            // The hub's own release goes in place of its folder, which stays.
            InPlaceUpdate inPlace = hubInPlaceUpdate();
            const bool installed = installPackageData(body.data(), body.size(), package.fingerprint, pluginsFolder,
                                                      entry.folder, installFailure, &backup,
                                                      ownRelease ? &inPlace : nullptr, stop);
            // Logged before the result is looked at, so a failed install also leaves its list in
            // the log.
            logLeftOut(drive, inPlace);
            if (!installed) {
                tellOutcome(display, drive, messages::installFailed(displayName, installFailure),
                            messages::logInstallFailed(displayName, installFailure));
                return false;
            }
        }
    }
    if (!good) {
        tellOutcome(display, drive, messages::downloadFailed(displayName, status, error),
                    messages::logDownloadFailed(displayName, status, error));
        return false;
    }
    drive.writeLog(messages::logInstalled(displayName, entry.version));
    if (ownRelease) display.setText(kRestart, messages::restartNow);
    return true;
}

}  // namespace vesk
