// Installing or updating one plug-in from its catalogue entry.
#include <cstdint>
#include <limits>

#include "installer/InstallPackage.h"
#include "installer/PackageFormat.h"
#include "hub/commands/PresetsBeforeSwap.h"
#include "config/Settings.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {

bool liesOnCatalogueServer(const std::string& url) {
    const std::string& origin = serverOrigin();
    if (url == origin) return true;
    return url.size() > origin.size() && url.compare(0, origin.size(), origin) == 0 && url[origin.size()] == '/';
}

}  // namespace

bool VeskHub::installPlugin(const ManifestEntry& entry, const std::string& displayName) {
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
        // growing the body (and copying it) while it arrives.
        FetchOptions fetchOptions;
        fetchOptions.expectedBytes = maxBytes;
        fetchOptions.stop = &transferStop;
        status = httpClient.fetch(url, body, error, transferTimeLimit(300), maxBytes, fetchOptions);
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
