// Installing or updating one plug-in from its catalogue entry.
#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "installer/InstallPackage.h"
#include "installer/StagingSwap.h"
#include "installer/PackageFormat.h"
#include "hub/commands/PresetsBeforeSwap.h"
#include "config/Settings.h"
#include "hub/commands/RetryReport.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {

bool liesOnCatalogueServer(const std::string& url) {
    const std::string& origin = serverOrigin();
    if (url == origin) return true;
    return url.size() > origin.size() && url.compare(0, origin.size(), origin) == 0 && url[origin.size()] == '/';
}

}  // namespace

bool VeskHub::isHubFolder(const std::string& folder) const {
    if (folder == hubFolder) return true;
    // By identity: on FAT and exFAT drives names differing in case or in
    // trailing dots, and links anywhere, lead to the same folder.
    struct stat mine {};
    struct stat other {};
    return stat(hubFolder.c_str(), &mine) == 0 && stat(folder.c_str(), &other) == 0 && mine.st_dev == other.st_dev &&
           mine.st_ino == other.st_ino;
}

bool VeskHub::installPlugin(const ManifestEntry& entry, const std::string& displayName, bool ownRelease) {
    if (!isOffered(entry)) {
        setText(kInfo, displayName + " is not available yet.");
        return false;
    }
    if (!isValidFolderName(entry.folder)) {
        setText(kInfo, "Bad folder name for " + displayName);
        return false;
    }
    if (pluginsFolder.empty()) {
        setText(kInfo, displayName + ": cannot write on the drive.");
        return false;
    }
    if (!ownRelease && isHubFolder(pluginsFolder + "/" + entry.folder)) {
        setText(kInfo, "Bad folder name for " + displayName);
        writeLog("install " + displayName + ": the folder is the hub's own");
        return false;
    }
    // A swap cut between its two renames left the old version only in ".old".
    if (restoreRetired(installFolders(pluginsFolder, entry.folder)))
        writeLog("restored " + entry.folder + " from " + entry.folder + ".old");
    const PackageInfo& package = buildPackage(entry);
    setText(kInfo, "Downloading " + displayName + " (" + std::to_string(package.size / 1048576 + 1) + " MB)...");

    std::string url = !package.url.empty() && package.url[0] == '/' ? serverOrigin() + package.url : package.url;
    if (!liesOnCatalogueServer(url)) {
        setText(kInfo, "Refused: download outside " + serverHost());
        return false;
    }
    if (package.url.back() == '/') return downloadInParts(entry, displayName, package, url);

    std::string error;
    long status = 0;
    bool good = false;
    {
        std::vector<std::uint8_t> body;
        // A package too large to address in memory cannot come in one piece.
        const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
        std::size_t maxBytes = package.size > limit - 1024 ? static_cast<std::size_t>(limit)
                                                            : static_cast<std::size_t>(package.size + 1024);
        // The package's size is known: room for all of it up front spares
        // growing the body (and copying it) while it arrives; a transfer cut
        // short goes on from the bytes it holds.
        FetchRequest request;
        request.url = url;
        request.timeoutSeconds = transferTimeLimit(300);
        request.maxBytes = maxBytes;
        request.expectedBytes = package.size;
        request.lowSpeedSeconds = 30;  // nothing for half a minute: the link is gone
        request.stop = &transferStop;
        RetryReport report(*this, displayName, "Downloading " + displayName + " (" +
                                                   std::to_string(package.size / 1048576 + 1) + " MB)...");
        const FetchResult result = fetchResumable(httpClient, request, body, packageRetrySettings(), &report);
        status = result.status;
        error = result.detail;
        good = status == 200 && static_cast<std::uint64_t>(body.size()) == package.size;
        if (good) {
            setText(kInfo, "Installing " + displayName + "...");
            PresetsBeforeSwap backup(*this, displayName);
            std::string installError;
            if (!installPackageData(body.data(), body.size(), package.fingerprint, pluginsFolder, entry.folder,
                                    installError, &backup)) {
                setText(kInfo, displayName + ": " + installError + ". Old version kept.");
                writeLog("install " + displayName + ": " + installError);
                return false;
            }
        }
    }
    if (!good) {
        setText(kInfo, "Download of " + displayName + " failed: " +
                           (!error.empty() ? error : "HTTP " + std::to_string(status)));
        writeLog("download " + displayName + ": " + std::to_string(status) + " " + error);
        return false;
    }
    writeLog("installed " + displayName + " " + entry.version);
    if (!installBusy) setText(kRestart, "RESTART YOUR MPC NOW");
    return true;
}

}  // namespace vesk
